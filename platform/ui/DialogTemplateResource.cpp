// The dialog templates of the Qt build: text resources of the program
// (":/dialogs/dialog-<id>.dialog"), read by the template reader.

#include "platform/ui/DialogTemplate.h"

#include <QFile>

namespace fernwick::ui {

std::optional<DialogTemplate> LoadDialogTemplate(int id, std::string* problem) {
    QFile file(QStringLiteral(":/dialogs/dialog-%1.dialog").arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) {
            *problem = "there is no dialog template " + std::to_string(id);
        }
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = ParseDialogTemplate(std::string_view(bytes.constData(), bytes.size()), problem);
    if (parsed && parsed->id != id) {
        if (problem) {
            *problem = "dialog template " + std::to_string(id) + " calls itself " +
                       std::to_string(parsed->id);
        }
        return std::nullopt;
    }
    return parsed;
}

} // namespace fernwick::ui
