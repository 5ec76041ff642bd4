/*
 * Builds the whole set of wizard pages from one constant table. BuildFlowPages walks the rows in
 * order, replaces placeholder descriptions with the model profile's texts, lets BuildPage pick the
 * control class that fits the row's shape, and then sets the picture. Nothing is kept between
 * calls: each call makes new pages and the caller owns them. A further page of a known shape needs
 * just a table row, while a new shape also needs a case in BuildPage, because a shape without one
 * comes out as a bare page.
 */
#include "flow/FlowPages.h"

#include "text/StringIds.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"
#include "wizard/WizardControl.h"

namespace fernwick {

namespace {

// Control ids and layout values of the pages.
constexpr int kComboId = 1008;
constexpr int kFirstRadioId = 1009;
constexpr int kProgressId = 1021;

// How a page is built.
enum class PageShape { Language, Method, YesNo, Drive, Progress, Plain };

// Descriptions that the model profile gives.
constexpr int kStickReadyText = -1;
// Both placeholders are negative so that they stay apart from real string ids. BuildFlowPages must
// replace them before a page is built, since BuildPage passes the description on unchecked.
constexpr int kTurnOnText = -2;

constexpr unsigned kBackNextCancel = ShowBack | ShowNext | ShowCancel;

// Every page of the wizard: texts are string ids, the picture is an index into
// the model profile's pictures; every page also shows its title.
constexpr struct PageRow {
    int id;
    PageShape shape;
    int title;
    int description;
    // Only the Method and YesNo shapes read this; the other rows hold 0, which is never looked up.
    int question; // radio button pages
    // ShowTitle is left out of the rows because BuildPage adds it to each of them.
    unsigned buttons;
    // Used unchecked as an index. The rows use 0 to 3, so the profile needs at least four
    // pictures.
    int picture;
} kPageTable[] = {
    {kPageLanguage, PageShape::Language, kStrLanguageTitle, kStrLanguageDescription, 0,
     ShowNext | ShowCancel, 1},
    {kPageMethod, PageShape::Method, kStrMethodTitle, kStrMethodDescription, kStrMethodQuestion,
     kBackNextCancel, 0},
    {kPageRemovalRequired, PageShape::YesNo, kStrRemovalRequiredTitle,
     kStrRemovalRequiredDescription, kStrRemovalRequiredQuestion, kBackNextCancel | DisableNext, 0},
    {kPageRemovalOptional, PageShape::YesNo, kStrRemovalOptionalTitle,
     kStrRemovalOptionalDescription, kStrRemovalOptionalQuestion, kBackNextCancel, 0},
    {kPageChooseDrive, PageShape::Drive, kStrChooseDriveTitle, kStrChooseDriveDescription, 0,
     kBackNextCancel | DisableNext, 1},
    {kPagePreparingStick, PageShape::Progress, kStrPreparingStickTitle,
     kStrPreparingStickDescription, 0, ShowNext | DisableNext, 0},
    {kPageStickPrepared, PageShape::Plain, kStrStickPreparedTitle, kStickReadyText, 0, ShowDone, 3},
    {kPageStickFailed, PageShape::Plain, kStrStickFailedTitle, kStrStickFailedDescription, 0,
     ShowDone, 0},
    {kPageTurnOn, PageShape::Plain, kStrTurnOnTitle, kTurnOnText, 0, kBackNextCancel | DisableNext,
     2},
    {kPageUpdateAvailable, PageShape::Plain, kStrUpdateAvailableTitle,
     kStrUpdateAvailableDescription, 0, kBackNextCancel, 0},
    {kPageOlderFirmware, PageShape::YesNo, kStrOlderFirmwareTitle, kStrOlderFirmwareDescription,
     kStrOlderFirmwareQuestion, kBackNextCancel, 0},
    {kPageUpToDate, PageShape::YesNo, kStrUpToDateTitle, kStrUpToDateDescription,
     kStrUpToDateQuestion, kBackNextCancel, 0},
    {kPageWrongMachine, PageShape::Plain, kStrWrongMachineTitle, kStrWrongMachineDescription, 0,
     ShowDone, 0},
    {kPageStartUpdating, PageShape::YesNo, kStrStartUpdatingTitle, kStrStartUpdatingDescription,
     kStrStartUpdatingQuestion, kBackNextCancel | DisableNext, 0},
    {kPageUpdating, PageShape::Progress, kStrUpdatingTitle, kStrUpdatingDescription, 0,
     ShowNext | DisableNext, 0},
    {kPageUpdateFinished, PageShape::Plain, kStrUpdateFinishedTitle, kStrUpdateFinishedDescription,
     0, ShowDone, 0},
    {kPageUpdateFailed, PageShape::Plain, kStrUpdateFailedTitle, kStrUpdateFailedDescription, 0,
     ShowDone, 0},
    {kPageCancelled, PageShape::Plain, kStrCancelledTitle, kStrCancelledDescription, 0, ShowDone,
     0},
    {kPageNoMachine, PageShape::Plain, kStrNoMachineTitle, kStrNoMachineDescription, 0,
     ShowBack | ShowCancel, 0},
    {kPageProductionStart, PageShape::Plain, kStrProductionStartTitle,
     kStrProductionStartDescription, 0, ShowNext | ShowCancel, 0},
    {kPageProductionFailed, PageShape::Plain, kStrProductionFailedTitle,
     kStrProductionFailedDescription, 0, ShowNext | ShowCancel, 0},
};

// The languages of page 0, in their order: the item's text and its tag.
constexpr struct {
    int textId;
    const char16_t* tag;
} kLanguages[] = {{kStrLanguageGerman, u"de-DE"},  {kStrLanguageEnglish, u"en-US"},
                  {kStrLanguageSpanish, u"es-ES"}, {kStrLanguageFrench, u"fr-FR"},
                  {kStrLanguageItalian, u"it-IT"}, {kStrLanguageDutch, u"nl-NL"}};

// The description is a parameter of its own because row.description may still be a placeholder
// such as kTurnOnText; use the parameter here, not the row's field.
std::unique_ptr<WizardPage> BuildPage(const PageRow& row, int description) {
    const unsigned buttons = row.buttons | ShowTitle;
    switch (row.shape) {
    case PageShape::Language: {
        auto page = std::make_unique<ComboBoxPage>(row.id, row.title, description, buttons,
                                                   kComboId, kStrLanguageLabel, 80, 100, 130, 155);
        for (const auto& item : kLanguages) {
            page->AddItem(item.textId, item.tag);
        }
        // The preselection goes by position, so reordering kLanguages can change which language is
        // offered first.
        page->Select(1);
        return page;
    }
    // The page is returned without items, as the drives are not known from the table or the
    // profile.
    case PageShape::Drive:
        // The drive list is 160 units wide, not 100, so that an item such as
        // "FULLSTICK (4.0 MB)" reads whole in the closed box; it still ends inside the
        // page's area.
        return std::make_unique<ComboBoxPage>(row.id, row.title, description, buttons, kComboId,
                                              kStrDriveLabel, 80, 160, kDriveListX, kDriveListY);
    case PageShape::Method:
    case PageShape::YesNo: {
        auto page =
            std::make_unique<RadioButtonPage>(row.id, row.title, description, row.question, buttons,
                                              kFirstRadioId, 210, 210, 42, 120, 144);
        // Both shapes are two-option radio pages with the same layout and differ only in texts,
        // tags and default, so they share this case.
        const bool method = row.shape == PageShape::Method;
        page->AddOption(method ? kStrMethodCable : kStrYes, method ? u"cable" : u"yes");
        page->AddOption(method ? kStrMethodStick : kStrNo, method ? u"stick" : u"no");
        // Positions count from 0: the method page starts on the cable, and a yes/no page starts on
        // No, so that going ahead takes a deliberate choice of Yes.
        page->SetDefaultSelection(method ? 0 : 1);
        return page;
    }
    case PageShape::Progress:
        return std::make_unique<ProgressBarPage>(row.id, row.title, description, buttons,
                                                 kProgressId, 212, 90, 112, 30);
    case PageShape::Plain:
        break;
    }
    // Standing after the switch, this gives the function a return value on every path, not just
    // for Plain.
    return std::make_unique<WizardPage>(row.id, row.title, description, buttons);
}

} // namespace

std::vector<std::unique_ptr<WizardPage>> BuildFlowPages(const ModelProfile& profile) {
    std::vector<std::unique_ptr<WizardPage>> pages;
    for (const PageRow& row : kPageTable) {
        // For example, the row of kPageStickPrepared holds -1 and gets profile.StickReadyTextId,
        // while a row with an ordinary string id keeps it.
        const int description = row.description == kStickReadyText ? profile.StickReadyTextId
                                : row.description == kTurnOnText   ? profile.TurnOnTextId
                                                                   : row.description;
        std::unique_ptr<WizardPage> page = BuildPage(row, description);
        page->SetBitmapId(profile.BitmapIds[row.picture]);
        // A page's position here is its table row, not its id. The two part near the end:
        // kPageProductionStart has id 20 but sits at index 19, so look pages up by id.
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace fernwick
