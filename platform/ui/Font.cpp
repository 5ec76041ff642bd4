/*
 * Makes Qt fonts for named faces and returns none for a face that cannot be had, where Qt itself
 * would quietly substitute another family. Both kinds of font take the same path: the face is
 * resolved to a family, an unsized QFont is built from the description, and the creating function
 * then sets the size in points or pixels. Resolution consults a shared list of hidden faces,
 * guarded by a mutex. Replacing that list affects later lookups, not fonts already made.
 */
#include "platform/ui/Font.h"

#include "platform/ui/FontStandIns.h"
#include "platform/ui/QtBridge.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>
#include <mutex>

namespace fernwick::ui {
namespace {

const QString kDialogFace = QString::fromUtf16(kDialogFontFace);

std::mutex g_unavailableMutex;
std::vector<WideString> g_unavailable;

bool IsHidden(const QString& face) {
    std::lock_guard lock(g_unavailableMutex);
    return std::any_of(g_unavailable.begin(), g_unavailable.end(), [&](const WideString& hidden) {
        return ToQString(hidden).compare(face, Qt::CaseInsensitive) == 0;
    });
}

bool HasFamily(const QString& family) {
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(), [&](const QString& installed) {
        return installed.compare(family, Qt::CaseInsensitive) == 0;
    });
}

// The family a face is drawn in here, or empty when it is not available.
QString ResolveFamily(const QString& face) {
    if (face.isEmpty() || IsHidden(face)) {
        return {};
    }
    // The alias is handled before the installed families are searched, because it names no real
    // family there. Hiding is checked earlier still, so even the alias can be made unavailable.
    if (face.compare(kDialogFace, Qt::CaseInsensitive) == 0) {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    if (HasFamily(face)) {
        return face;
    }
    for (const FontStandIn& standIn : kFontStandIns) {
        const QString standInFamily = QString::fromUtf16(standIn.standIn);
        if (face.compare(QString::fromUtf16(standIn.face), Qt::CaseInsensitive) == 0 &&
            HasFamily(standInFamily)) {
            return standInFamily;
        }
    }
    return {};
}

// Sets everything but the size, which the two creating functions measure differently. Weights
// outside the scale are pulled in: 50 becomes 100 and 1000 becomes 900.
QFont BaseFont(const QString& family, const FontDescription& description) {
    QFont font(family);
    // Qt's weights are the same 100..900 scale; 0 means normal.
    font.setWeight(description.weight == 0
                       ? QFont::Normal
                       : static_cast<QFont::Weight>(std::clamp(description.weight, 100, 900)));
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    font.setStrikeOut(description.strikeOut);
    font.setStyleStrategy(description.antialiased ? QFont::PreferAntialias : QFont::PreferDefault);
    return font;
}

} // namespace

std::unique_ptr<Font> MakeFont(std::unique_ptr<Font::Impl> impl) {
    // The constructor is private and open to this friend only, so std::make_unique could not call
    // it.
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

Font::Font(std::unique_ptr<Impl> impl_) : impl(std::move(impl_)) {}
// Defined here because deleting the Impl needs its complete type, which Font.h only declares.
Font::~Font() = default;

WideString Font::GetFamily() const {
    return FromQString(impl->font.family());
}
double Font::GetPointSize() const {
    return impl->font.pointSizeF();
}
int Font::GetPixelSize() const {
    return impl->font.pixelSize();
}
bool Font::IsBold() const {
    return impl->font.bold();
}
bool Font::IsUnderline() const {
    return impl->font.underline();
}

std::unique_ptr<Font> CreatePointFont(int tenthsOfPoint, const WideString& face) {
    FontDescription description;
    description.height = tenthsOfPoint;
    description.face = face;
    return CreatePointFontIndirect(description);
}

namespace {
// The font of a description without its size; none when its face is missing.
std::unique_ptr<Font::Impl> UnsizedFont(const FontDescription& description) {
    const QString family = ResolveFamily(ToQString(description.face));
    if (family.isEmpty() || description.height <= 0) {
        return nullptr;
    }
    auto impl = std::make_unique<Font::Impl>();
    impl->font = BaseFont(family, description);
    return impl;
}
} // namespace

std::unique_ptr<Font> CreatePointFontIndirect(const FontDescription& description) {
    auto impl = UnsizedFont(description);
    if (!impl) {
        return nullptr;
    }
    // The division by 10.0 keeps the fraction: 85 tenths give 8.5 points.
    impl->font.setPointSizeF(description.height / 10.0);
    return MakeFont(std::move(impl));
}

std::unique_ptr<Font> CreateFontIndirect(const FontDescription& description) {
    auto impl = UnsizedFont(description);
    if (!impl) {
        return nullptr;
    }
    // A cell height includes the internal leading; Qt's pixel size is the em
    // height. Scale the em so that ascent + descent come out at the cell height.
    impl->font.setPixelSize(description.height);
    // Measured with the em at the full cell height. If 20 pixels asked for give a cell of 24, the
    // em becomes 20 * 20 / 24 = 16, rounded down. A cell that is already small enough is left
    // alone, and the lower bound of 1 avoids a zero size, which Qt rejects.
    const int cell = QFontMetrics(impl->font).height();
    if (cell > description.height) {
        impl->font.setPixelSize(std::max(1, description.height * description.height / cell));
    }
    return MakeFont(std::move(impl));
}

bool IsFontFaceInstalled(const WideString& face) {
    return !ResolveFamily(ToQString(face)).isEmpty();
}

void SetUnavailableFontFaces(std::vector<WideString> faces) {
    std::lock_guard lock(g_unavailableMutex);
    g_unavailable = std::move(faces);
}

} // namespace fernwick::ui
