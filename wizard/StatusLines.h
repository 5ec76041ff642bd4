#pragma once

// Lines that a page shows beneath its own content while it is shown: the number
// of machines found, the machines of an update and their states, their results,
// the stick file written and where, the batches of production mode. Lines may be
// emphasized, and a line may start a group set apart from the lines above. One label per
// line, so that a screen reader reads each line by itself; each label gets its
// text after it exists, so the line is announced as a text change. Lines that did
// not change are left alone, so that only the lines that changed are announced
// and repainted. Lines that do not fit end in "…". Destroying it removes the labels.

#include "platform/os/WideText.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <vector>

namespace fernwick {

class StatusLines {
public:
    struct Style {
        const ui::Font* font = nullptr;
        // Emphasized lines in this font instead (to stand out); null: like the others.
        const ui::Font* emphasisFont = nullptr;
        int spacing = 0; // between two lines
        // Added above a line that starts a group.
        int groupSpacing = 0;
    };
    struct Line {
        WideString text;
        bool emphasized = false;
        bool startsGroup = false;
        bool operator==(const Line&) const = default;
    };

    // Lines in `style` within `area` of `dialog`'s client area.
    StatusLines(ui::Dialog& dialog, const Style& style, const ui::Rect& area);
    ~StatusLines();
    StatusLines(const StatusLines&) = delete;
    StatusLines& operator=(const StatusLines&) = delete;

    // Shows `lines` from the top of the area down; a line wraps when it is too
    // long for the width. Lines that do not fit into the area are left out, except
    // that the last one that fits then ends with "…", so nothing is left out
    // silently. The first line is emphasized when the style has an emphasis font.
    void SetLines(const std::vector<WideString>& lines);
    void SetLines(const std::vector<Line>& lines);
    // The texts the labels show now.
    std::vector<WideString> GetLines() const;
    const std::vector<std::unique_ptr<ui::Control>>& GetLabels() const { return labels; }

private:
    void Layout();
    const ui::Font* FontOf(size_t line) const;
    int HeightOf(const WideString& text, size_t line) const;
    int GapAbove(size_t line) const;

    ui::Dialog& dialog;
    Style style;
    ui::Rect area;
    std::vector<Line> texts;
    std::vector<std::unique_ptr<ui::Control>> labels;
};

} // namespace fernwick
