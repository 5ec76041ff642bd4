#pragma once

// Lines of small text that a page adds beneath its own controls (the machines of
// an update and their states, the number of machines found): one label per line,
// so that a screen reader reads each line by itself and hears each change as the
// label's text change. Lines that did not change are left alone, so that only the
// lines that changed are announced and repainted. Destroying it removes the labels.

#include "platform/os/WideText.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <vector>

namespace fernwick {

class StatusLines {
public:
    // Lines in `font` within `area` of `dialog`'s client area.
    StatusLines(ui::Dialog& dialog, const ui::Font* font, const ui::Rect& area);
    ~StatusLines();
    StatusLines(const StatusLines&) = delete;
    StatusLines& operator=(const StatusLines&) = delete;

    // Shows `lines` from the top of the area down; a line wraps when it is too
    // long for the width. Lines that do not fit into the area are left out, except
    // that the last one that fits then ends with "…", so nothing is left out
    // silently.
    void SetLines(const std::vector<WideString>& lines);
    // The texts the labels show now.
    std::vector<WideString> GetLines() const;
    const std::vector<std::unique_ptr<ui::Control>>& GetLabels() const { return labels; }

private:
    void Layout();

    ui::Dialog& dialog;
    const ui::Font* font;
    ui::Rect area;
    std::vector<WideString> texts;
    std::vector<std::unique_ptr<ui::Control>> labels;
};

} // namespace fernwick
