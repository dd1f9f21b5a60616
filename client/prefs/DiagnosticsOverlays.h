// What the Diagnostics option shows and hides: the debug overlays, which the client hands over
// at start-up.
#pragma once

namespace mrv {

class IDiagnosticsOverlays {
public:
    // On: the overlays shown with the connection panel; off: hidden.
    virtual void ShowDiagnostics(bool on) = 0;

protected:
    ~IDiagnosticsOverlays() = default;
};

}  // namespace mrv
