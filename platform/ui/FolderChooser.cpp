#include "platform/ui/FolderChooser.h"

#include "platform/ui/QtBridge.h"

#include <QFileDialog>

namespace fernwick::ui {
namespace {

// The toolkit's directory dialog, which hands over to the desktop's own chooser
// (through the platform theme or the desktop portal) wherever there is one.
class DesktopFolderChooser : public FolderChooser {
public:
    std::optional<std::string> ChooseFolder(const WideString& title,
                                            const std::string& startFolder) override {
        const QString chosen = QFileDialog::getExistingDirectory(
            nullptr, ToQString(title), QString::fromStdString(startFolder),
            QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return chosen.toStdString();
    }
};

FolderChooser* g_folderChooser = nullptr;

} // namespace

FolderChooser& CurrentFolderChooser() {
    static DesktopFolderChooser desktop;
    return g_folderChooser != nullptr ? *g_folderChooser : desktop;
}

void SetFolderChooser(FolderChooser* chooser) {
    g_folderChooser = chooser;
}

} // namespace fernwick::ui
