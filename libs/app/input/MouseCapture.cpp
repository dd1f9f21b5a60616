// Mouse capture: interface coordinates, button state and record rings.
#include "app/input/MouseCapture.h"

#include "app/window/RenderDeviceHooks.h"
#include "core/time/FrameClock.h"

namespace mrv {

// Listens to the layer's pointer and wheel sets and keeps the mouse state that the game polls.
// Presses and moves are converted to interface coordinates, stored as the latest position and
// appended to their own rings, whereas releases only clear a button flag and wheel events only add
// to a sum. Readers peek and pop records under the same mutex the listeners take. The layer and
// the scaler are held by pointer and must outlive the capture.
MouseCapture::MouseCapture(InputLayer& layer, UiScaleState& scaler)
    : m_layer(&layer),
      m_scaler(&scaler),
      m_onLeftDown([this](float x, float y) { return OnLeftDown(x, y); }),
      m_onLeftUp([this](float x, float y) { return OnLeftUp(x, y); }),
      m_onMiddleDown([this](float x, float y) { return OnMiddleDown(x, y); }),
      m_onMiddleUp([this](float x, float y) { return OnMiddleUp(x, y); }),
      m_onRightDown([this](float x, float y) { return OnRightDown(x, y); }),
      m_onRightUp([this](float x, float y) { return OnRightUp(x, y); }),
      m_onMove([this](float x, float y) { return OnMove(x, y); }),
      m_onWheel([this](float x, float y, float dx, float dy) { return OnWheel(x, y, dx, dy); }) {
    m_layer->leftDown.Add(&m_onLeftDown);
    m_layer->leftUp.Add(&m_onLeftUp);
    // These sets pass on a position but no button number, so whatever arrives through them is
    // recorded as button 1.
    m_layer->otherDown.Add(&m_onMiddleDown);
    m_layer->otherUp.Add(&m_onMiddleUp);
    m_layer->rightDown.Add(&m_onRightDown);
    m_layer->rightUp.Add(&m_onRightUp);
    m_layer->move.Add(&m_onMove);
    m_layer->wheel.Add(&m_onWheel);
}

MouseCapture::~MouseCapture() {
    m_layer->wheel.Remove(&m_onWheel);
    m_layer->move.Remove(&m_onMove);
    m_layer->rightUp.Remove(&m_onRightUp);
    m_layer->rightDown.Remove(&m_onRightDown);
    m_layer->otherUp.Remove(&m_onMiddleUp);
    m_layer->otherDown.Remove(&m_onMiddleDown);
    m_layer->leftUp.Remove(&m_onLeftUp);
    m_layer->leftDown.Remove(&m_onLeftDown);
}

bool MouseCapture::OnLeftDown(float x, float y) { return Press(0, x, y); }
bool MouseCapture::OnLeftUp(float, float) { return Release(0); }
bool MouseCapture::OnMiddleDown(float x, float y) { return Press(1, x, y); }
bool MouseCapture::OnMiddleUp(float, float) { return Release(1); }
bool MouseCapture::OnRightDown(float x, float y) { return Press(2, x, y); }
bool MouseCapture::OnRightUp(float, float) { return Release(2); }
bool MouseCapture::OnMove(float x, float y) { return Move(x, y); }

bool MouseCapture::OnWheel(float, float, float, float dy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sum grows until a caller changes it through UpdateWheel; reading it with GetWheel does
    // not clear it.
    m_wheel += dy;
    return true;
}

// Maps a position in the render area to the design rectangle, which is fitted inside it at its own
// aspect ratio and centred. The scaler's fields are separate relaxed atomics, so they are read one
// by one and not as a single snapshot.
void MouseCapture::ToInterface(float px, float py, float& x, float& y) const {
    const int32_t w = m_scaler->designWidth.load(std::memory_order_relaxed);
    const float factor = m_scaler->renderToUiFactor.load(std::memory_order_relaxed);
    int32_t renderW = 0, renderH = 0;
    if (w > 0) {
        GetMainRenderSize(renderW, renderH);
    }
    const int32_t h = m_scaler->designHeight.load(std::memory_order_relaxed);
    // Without a render size or a design height the letter-box has no shape: scale plainly.
    if (w <= 0 || h <= 0 || renderW <= 0 || renderH <= 0) {
        x = px * factor;
        y = py * factor;
        return;
    }
    const float W = float(renderW), H = float(renderH);
    const float a = float(w) / float(h);
    // The tighter side decides the fit. With a 1000x500 design, a is 2; in a 1000x1000 render
    // area, 1000 < 2000, so the shown part is 1000 wide and 1000 / 2 = 500 high.
    const float shownWidth = W < a * H ? W : a * H;
    const float shownHeight = W < a * H ? W / a : H;
    x = float(m_scaler->designOriginX.load(std::memory_order_relaxed)) +
        (px + (shownWidth - W) * 0.5f) / shownWidth * float(w);
    // Half the unused height is taken off first. In that example with origin 0, py 500 gives (500
    // - 250) / 500 * 500 = 250, and py 100 gives -150: positions on the bars fall outside the
    // design range and are not clamped.
    y = float(m_scaler->designOriginY.load(std::memory_order_relaxed)) +
        (py + (shownHeight - H) * 0.5f) / shownHeight * float(h);
}

bool MouseCapture::Press(int button, float px, float py) {
    float x = 0, y = 0;
    // The conversion touches none of the guarded members, so it runs before the lock and the
    // render size is not queried while the mutex is held.
    ToInterface(px, py, x, y);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_down[button] = 1;
    m_pressX = px;
    m_pressY = py;
    // The press ring holds at most 49 unread records; one more discards the oldest.
    m_presses.Append(MouseEvent{button, px, py, x, y, FrameClock::NowMs(), 1});
    return true;
}

bool MouseCapture::Release(int button) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // No record is queued for a release, so a quick click remains visible through its press record
    // although the flag is already back to 0.
    m_down[button] = 0;
    return true;
}

bool MouseCapture::Move(float px, float py) {
    float x = 0, y = 0;
    ToInterface(px, py, x, y);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rawX = px;
    m_rawY = py;
    m_uiX = x;
    m_uiY = y;
    // Moves are not merged, so each one takes a slot, and beyond 199 unread the oldest are lost.
    // The button -1 tells them from presses.
    m_moves.Append(MouseEvent{-1, px, py, x, y, FrameClock::NowMs(), 1});
    return true;
}

bool MouseCapture::PeekPress(MouseEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presses.Peek(out);
}

uint32_t MouseCapture::PopPress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presses.Pop();
}

bool MouseCapture::PeekMove(MouseEvent& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_moves.Peek(out);
}

uint32_t MouseCapture::PopMove() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_moves.Pop();
}

void MouseCapture::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_down[0] = m_down[1] = m_down[2] = 0;
    // Bringing read up to write discards unread records without touching the slots. Positions and
    // the wheel sum are kept.
    m_presses.read = m_presses.write;
    m_moves.read = m_moves.write;
}

void MouseCapture::GetRawPosition(float& x, float& y) {
    std::lock_guard<std::mutex> lock(m_mutex);
    x = m_rawX;
    y = m_rawY;
}

void MouseCapture::GetUiPosition(float& x, float& y) {
    std::lock_guard<std::mutex> lock(m_mutex);
    x = m_uiX;
    y = m_uiY;
}

void MouseCapture::GetPressPosition(float& x, float& y) {
    std::lock_guard<std::mutex> lock(m_mutex);
    x = m_pressX;
    y = m_pressY;
}

bool MouseCapture::IsButtonDown(int button) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The range test comes first, so an unknown button reads as up and never indexes the array.
    return button >= 0 && button < 3 && m_down[button];
}

float MouseCapture::GetWheel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wheel;
}

}  // namespace mrv
