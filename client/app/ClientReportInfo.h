// The text and state queries of the application that the client error report reads. Here it
// knows its owner; the queries join with the error report itself.
#pragma once

namespace mrv {

class ClientApp;

class ClientReportInfo {
public:
    explicit ClientReportInfo(ClientApp* owner) : m_owner(owner) {}
    ClientApp* Owner() const { return m_owner; }

private:
    ClientApp* m_owner;
};

}  // namespace mrv
