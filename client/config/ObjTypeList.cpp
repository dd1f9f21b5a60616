// The object list: its default texts, its model cache and the acceptance step.
#include "client/config/DefinitionLists.h"

#include <cstring>

#include "core/log/Logger.h"

namespace mrv {

namespace {

// Completes object records once they are decoded and picks the language texts they need.
// OnRecordDecoded runs ApplyPair over up to four template pairs, and each used pair fetches two
// more records of this same list through Get, so finishing one object can depend on others. With
// the option flag off, a members' record then loses content and its removable parameters. Outcomes
// travel as ArchiveStatus pointers: Ready goes on to the next step, anything else ends the work on
// that record. Clear and Age treat the record cache and the model cache together.
constexpr ObjListTexts kTexts[ObjTypeList::kLanguageCount] = {
    {"Take", "Examine", "Drop", "Discard", "Combine", "Login to a members' server to use this object."},
    {"Nehmen", "Untersuchen", "Fallen lassen", "Ablegen", "Kombinieren",
     "Du musst auf einer Mitglieder-Welt sein, um diesen Gegenstand zu benutzen."},
    {"Prendre", "Examiner", "Poser", "Jeter", "Combiner",
     "Connectez-vous \u00e0 un serveur d'abonn\u00e9s pour utiliser cet objet."},
    {"Pegar", "Examinar", "Largar", "Descartar", "Combinar", "Acesse um servidor para membros para usar este objeto."},
    {"", "", "", "", "", ""},
    {"", "", "", "", "", ""},
    {"Agarrar", "Examinar", "Dejar", "Descartar", "Combinar", "Accede a un servidor para miembros para usar este objeto."},
};

void SetText(ByteString& text, const char* value) { text.Assign(value, std::strlen(value)); }

// Logs the reason and yields Missing, so a caller can refuse in one return statement.
const ArchiveStatus* Refuse(int32_t id, const char* why, int32_t other)
{
    Logger::Instance().Printf("Definition refused: ObjType %d: %s (object %d)", id, why, other);
    return ArchiveStatus::Missing;
}

}  // namespace

ObjTypeList::ObjTypeList(const TypeListContext& context, CachingMode mode, ParamTypeSource* manager, bool optionFlag)
    : TypeListImpl<ObjType>(context, GetTypeLocation(TypeOrdinal::Obj), mode, kCacheBudget),
      m_manager(manager),
      m_optionFlag(optionFlag)
{
    const ObjListTexts& texts = Texts();
    // These slots take the language in force at construction, whereas OnRecordDecoded looks its
    // texts up again for each record.
    SetText(m_groundOptions[2], texts.take);
    SetText(m_groundOptions[5], texts.examine);
    SetText(m_inventoryOptions[4], texts.drop);
}

ObjTypeList::~ObjTypeList() { m_models.Pending().Clear(); }

const ObjListTexts& ObjTypeList::TextsOf(int32_t language)
{
    // The language is the row number in kTexts, so rows must keep their order; -1 or
    // kLanguageCount falls back to row 0.
    return kTexts[language >= 0 && language < kLanguageCount ? language : 0];
}

const ObjListTexts& ObjTypeList::Texts() const
{
    return TextsOf(LanguageIndex() != nullptr ? *LanguageIndex() : 0);
}

void ObjTypeList::SetOptionFlag(bool flag)
{
    // The cast holds only in GroupLoad mode, hence the mode test before it. Setting the flag to
    // its present value forgets nothing.
    if (flag != m_optionFlag && Mode() == CachingMode::GroupLoad && Provider() != nullptr) {
        static_cast<TypeGroupLoader<ObjType>*>(Provider())->ForgetLast();
    }
    m_optionFlag = flag;
}

void ObjTypeList::Clear()
{
    TypeListImpl<ObjType>::Clear();
    m_models.Pending().Clear();
    m_models.Clear();
}

void ObjTypeList::Age(uint32_t maxAge)
{
    TypeListImpl<ObjType>::Age(maxAge);
    m_models.Age(maxAge);
}

const ArchiveStatus* ObjTypeList::ApplyPair(ObjType& record, size_t pair, int32_t mode, const char* text)
{
    const ObjTemplatePair ids = record.templates[pair];
    if (ids.templateId == ObjType::kNone16) {
        return ArchiveStatus::Ready;
    }
    // Copied out at once: a later Get may evict the entry the first one pointed at.
    const ArchiveStatus* status = nullptr;
    const Ref templateRecord = *Get(int32_t(ids.templateId), &status);
    if (!templateRecord) {
        return status == ArchiveStatus::Missing ? Refuse(record.Id(), "its template is missing", ids.templateId)
                                                : ArchiveStatus::Pending;
    }
    // The 16-bit none marker becomes -1 instead of widening into an ordinary positive id. Unlike
    // an absent template, an absent link does not end the step: the lookup still decides.
    const int32_t linkId = ids.link == ObjType::kNone16 ? -1 : int32_t(ids.link);
    const Ref link = *Get(linkId, &status);
    if (!link) {
        return status == ArchiveStatus::Missing ? Refuse(record.Id(), "its link is missing", linkId)
                                                : ArchiveStatus::Pending;
    }
    record.ApplyTemplate(mode, *templateRecord, *link, text);
    return ArchiveStatus::Ready;
}

const ArchiveStatus* ObjTypeList::OnRecordDecoded(const Ref& record)
{
    const int32_t id = record->Id();
    // m_completing is the stack of ids whose templates are being applied. Meeting an id again, as
    // when 10 needs 20 and 20 needs 10, is refused here instead of recursing without end.
    for (int32_t completing : m_completing) {
        if (completing == id) {
            return Refuse(id, "its template chain leads back to it", id);
        }
    }
    m_completing.PushBack(id);
    const ObjListTexts& texts = Texts();
    struct Step {
        size_t pair;
        int32_t mode;
        const char* text;
    };
    // Each step is pair, mode and text. Pair 3 runs second, ahead of 1 and 2, and every step works
    // on the record as the earlier ones left it.
    const Step steps[4] = {{0, 0, nullptr}, {3, 3, texts.drop}, {1, 1, texts.discard}, {2, 2, texts.discard}};
    const ArchiveStatus* status = ArchiveStatus::Ready;
    for (const Step& step : steps) {
        status = ApplyPair(*record, step.pair, step.mode, step.text);
        if (status != ArchiveStatus::Ready) {
            // Leaves the loop rather than the method, so that the id pushed above is still popped.
            break;
        }
    }
    m_completing.Erase(m_completing.Size() - 1);
    if (status != ArchiveStatus::Ready || m_optionFlag || !record->members) {
        return status;
    }
    record->StripMembersContent(*this);
    StripMembersParams(*record);
    return ArchiveStatus::Ready;
}

// Works in two passes: ids are collected first and erased afterwards, because erasing during the
// walk would shift the entries being iterated.
void ObjTypeList::StripMembersParams(ObjType& record)
{
    const std::shared_ptr<ParamMap>& params = record.Params();
    if (!params || params->Empty()) {
        return;
    }
    CollectedParamIds collected;
    bool complete = m_manager != nullptr;
    for (const ParamEntry& entry : *params) {
        if (!complete) {
            break;
        }
        const ArchiveStatus* status = nullptr;
        const std::shared_ptr<ParamType> definition = m_manager->GetParamType(entry.key, &status);
        if (!definition) {
            // One unavailable definition stops the walk, yet ids collected before it are still
            // erased. With keys 5, 9 and 12 and no definition for 9, a removable 5 goes, while 9
            // and 12 stay unexamined.
            complete = false;
        } else if (definition->removable) {
            collected.PushBack(entry.key);
        }
    }
    EraseCollectedParams(collected, *params);
    // A map the removal emptied goes only when every definition was there to ask.
    if (complete && params->Empty()) {
        record.DropParams();
    }
}

}  // namespace mrv
