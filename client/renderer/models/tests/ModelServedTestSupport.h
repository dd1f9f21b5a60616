// An asset job of the model tests: a served model file decoded on an asset worker, or built up
// to a stage there with a build context.
#pragma once

#include <map>
#include <memory>
#include <thread>

#include "client/assets/AssetJob.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/models/Model.h"
#include "core/container/Packet.h"

namespace mrv::test {

inline constexpr uint32_t kStandardModelArchive = 47;

// Standard model files (file 0 of their group), fetched from a loopback content server started
// for the call; fewer entries than ids when one is not served.
inline std::map<int, PacketT> FetchStandardModels(std::initializer_list<int> ids)
{
    std::map<int, PacketT> out;
    ContentServerProcess server;
    if (!server.Start()) {
        ADD_FAILURE() << "content server did not start";
        return out;
    }
    StoreWithWorker harness(server);
    const ArchiveInfo& archive = *harness.archives->Get(kStandardModelArchive);
    for (int id : ids) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = nullptr;
        const bool done = harness.TickUntil([&] {
            status = harness.store->GetFile(file, archive, uint32_t(id), 0, RequestClass::Get(0), true, false, false);
            return status != ArchiveStatus::Pending;
        });
        EXPECT_TRUE(done) << "model " << id;
        EXPECT_EQ(status, ArchiveStatus::Ready) << "model " << id;
        if (done && status == ArchiveStatus::Ready) out[id] = *file;
    }
    return out;
}

// Decodes its file into a new model on an asset worker; with a build context, builds it up to
// the stage.
class ModelFileJob final : public AssetJob {
public:
    explicit ModelFileJob(std::shared_ptr<PacketT> file, uint8_t stage = 0, const ModelBuildContext* context = nullptr)
        : AssetJob(kModelAssemblyJobKind, 0), m_file(std::move(file)), m_stage(stage), m_context(context)
    {
    }

    class Task final : public AssetWorkerTask {
    public:
        int32_t GetKind() const override { return kModelAssemblyJobKind; }
        const ArchiveStatus* Run(void*) override
        {
            auto model = std::make_shared<Model>();
            PacketT& file = *std::static_pointer_cast<PacketT>(m_input);
            decoded = context != nullptr ? model->Build(stage, *context, file) : model->BuildParts(file);
            thread = std::this_thread::get_id();
            m_output = model;
            return ArchiveStatus::Ready;
        }
        bool decoded = false;
        std::thread::id thread;
        uint8_t stage = 0;
        const ModelBuildContext* context = nullptr;
    };

    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override
    {
        m_input = m_file;
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override
    {
        task = std::make_shared<Task>();
        task->stage = m_stage;
        task->context = m_context;
        return task;
    }
    const void* GetInput() const override { return m_file.get(); }

    std::shared_ptr<Task> task;

private:
    std::shared_ptr<PacketT> m_file;
    uint8_t m_stage;
    const ModelBuildContext* m_context;
};

}  // namespace mrv::test
