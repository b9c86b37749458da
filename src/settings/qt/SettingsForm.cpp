/*
 * Builds the settings dialog: a title list on the left, a container holding one page per entry of
 * PageClasses, and the OK, Apply and Cancel buttons. Page i, list row i and PageClasses()[i]
 * correspond, so the order of PageClasses fixes both the titles and the indices OpenPage takes.
 * Pages report changes through WM_SETTINGS_CHANGED, which enables Apply. Applying saves every page
 * and then broadcasts a reload, so that all views read their settings and language again.
 */
#include "settings/qt/SettingsForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "foundation/LanguageKeys.h"
#include "foundation/LanguageTables.h"
#include "gui/BroadcastReload.h"
#include "gui/Messages.h"
#include "settings/qt/LanguageSettings.h"
#include "settings/qt/ParamMonitoringSet.h"
#include "settings/qt/SkinSelect.h"
#include "settings/qt/StartProgramSettings.h"
#include "settings/qt/TemperatureMonitorSettings.h"
#include "settings/qt/UpdateTimeSettings.h"
#include "settings/qt/WarningSettings.h"

namespace kd {
namespace {

struct TPageClass {
  TSettingsPageFactory Create;
  std::string_view TitleKey;
};

// Wraps CreatePage<T>, so that every page class fits the single factory type the table holds.
template <class T>
TSettingsPageFactory PageFactory() {
  return [](QWidget* parent, QWidget* owner) -> TKDBaseSettingsFrame* {
    return TKDBaseSettingsFrame::CreatePage<T>(parent, owner);
  };
}

// Built once, on first use. The position of each entry is its page index, so an index passed to
// OpenPage, such as piTemperatureIcon, selects the entry at that position.
const std::array<TPageClass, TfrmSettings::PageCount>& PageClasses() {
  static const std::array<TPageClass, TfrmSettings::PageCount> classes = {{
      {PageFactory<TfrmTemperatureMonitorSettings>(),
       lng::Key(lng::kSettingsForm, "LNG_TEMPERATURE_ICON")},
      {PageFactory<TfrmUpdateTimeSettings>(), lng::Key(lng::kSettingsForm, "LNG_UPDATE_TIME")},
      {PageFactory<TfrmSkinSelect>(), lng::Key(lng::kSettingsForm, "LNG_SKIN_SELECT")},
      {PageFactory<TfrmParamMonitoringSet>(),
       lng::Key(lng::kSettingsForm, "LNG_PARAMETER_MONITORING")},
      {PageFactory<TfrmWarningSettings>(), lng::Key(lng::kSettingsForm, "LNG_WARNING_SETTINGS")},
      {PageFactory<TfrmLanguageSettings>(), lng::Key(lng::kSettingsForm, "LNG_LANGUAGE_SETTINGS")},
      {PageFactory<TfrmStartProgramSettings>(),
       lng::Key(lng::kSettingsForm, "LNG_STARTUP_PROGRAM")},
  }};
  return classes;
}

QString FormText(TIniFile& language, std::string_view key) {
  return QString::fromStdString(LangString(language, lng::kSettingsForm, key));
}

}  // namespace

TfrmSettings::TfrmSettings(QWidget* owner) : TKDBaseForm(owner) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  sfbSettingsButton = new QListWidget(this);
  sfbSettingsButton->setObjectName(QStringLiteral("sfbSettingsButton"));
  sfbSettingsButton->setFixedWidth(TitleBarWidth);
  sfbSettingsButton->setSelectionMode(QAbstractItemView::SingleSelection);
  sfbSettingsButton->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sfbSettingsButton->setTextElideMode(Qt::ElideRight);
  sfbSettingsButton->setSpacing(2);

  spnlSettingsFrameContainer = new QWidget(this);
  spnlSettingsFrameContainer->setObjectName(QStringLiteral("spnlSettingsFrameContainer"));

  sbtnOk = new QPushButton(this);
  sbtnOk->setObjectName(QStringLiteral("sbtnOk"));
  sbtnOk->setDefault(true);
  sbtnApply = new QPushButton(this);
  sbtnApply->setObjectName(QStringLiteral("sbtnApply"));
  sbtnApply->setEnabled(false);
  sbtnCancel = new QPushButton(this);
  sbtnCancel->setObjectName(QStringLiteral("sbtnCancel"));
  for (QPushButton* button : {sbtnOk, sbtnApply, sbtnCancel}) button->setMinimumWidth(90);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(sfbSettingsButton);
  top->addWidget(spnlSettingsFrameContainer, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(sbtnOk);
  buttons->addWidget(sbtnApply);
  buttons->addWidget(sbtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 8);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  // OK and Cancel only end the modal loop; for OK, the saving is done by ExecuteSettings after
  // ShowModal returns.
  connect(sbtnOk, &QPushButton::clicked, this, [this] { SetModalResult(ModalResultOk); });
  connect(sbtnCancel, &QPushButton::clicked, this, [this] { SetModalResult(ModalResultCancel); });
  connect(sbtnApply, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      ApplySettings();
      // Apply greys out again once the pages are saved, until the next change message arrives.
      sbtnApply->setEnabled(false);
    });
  });

  // The container gets its size before the pages, which fill it.
  resize(DesignClientWidth, DesignClientHeight);
  // activate lays the dialog out now, which gives the container its geometry before any page is
  // created in it.
  layout->activate();

  for (int i = 0; i < PageCount; ++i) {
    TKDBaseSettingsFrame* page =
        PageClasses()[static_cast<size_t>(i)].Create(spnlSettingsFrameContainer, this);
    page->hide();
    Pages.push_back(page);
    // The item's text is a placeholder number until UpdateView sets the translated title, and
    // Qt::UserRole keeps the page index.
    auto* item = new QListWidgetItem(QString::number(i), sfbSettingsButton);
    item->setData(Qt::UserRole, i);
    item->setSizeHint(QSize(TitleBarWidth - 8, 30));
  }
  // Connected only once all pages exist, so no row change can reach OpenPage before then.
  connect(sfbSettingsButton, &QListWidget::currentRowChanged, this,
          [this](int row) { OpenPage(row); });
  // The current row is still -1 here, so OpenPage sets it, and the currentRowChanged signal brings
  // control back to show the page.
  OpenPage(piTemperatureIcon);

  UpdateView();
  // Fixes the size so the dialog cannot be resized, growing it first if its layout needs more room
  // than the design size.
  setFixedSize(size().expandedTo(minimumSizeHint()));
}

TfrmSettings::~TfrmSettings() {
  BeginDestroy();
  // The pages go first, in title order; a page that previewed a change takes it back here.
  for (TKDBaseSettingsFrame*& page : Pages) {
    // Deleting a QObject removes it from its parent, so the container's later destruction does not
    // delete the page a second time.
    delete page;
    page = nullptr;
  }
}

void TfrmSettings::ExecuteSettings(QWidget* mainWindow) {
  std::unique_ptr<TfrmSettings> form(new TfrmSettings(mainWindow));
  // Cancel or closing the window skips this, but anything written earlier through Apply stays
  // written.
  if (form->ShowModal() == ModalResultOk) form->ApplySettings();
}

void TfrmSettings::UpdateView() {
  TKDBaseForm::UpdateView();
  setWindowTitle(FormText(*Language, "LNG_SETTINGS"));
  // Bounded by the item count as well, so a run before the title items exist touches only the
  // items present.
  for (int i = 0; i < PageCount && i < sfbSettingsButton->count(); ++i) {
    sfbSettingsButton->item(i)->setText(
        FormText(*Language, PageClasses()[static_cast<size_t>(i)].TitleKey));
  }
  sbtnOk->setText(FormText(*Language, "LNG_OK"));
  sbtnApply->setText(FormText(*Language, "LNG_APPLY"));
  sbtnCancel->setText(FormText(*Language, "LNG_CANCEL"));
}

void TfrmSettings::OpenPage(int index) {
  // Indices outside the pages are ignored, including the -1 that the list reports when it has no
  // current row.
  if (index < 0 || index >= static_cast<int>(Pages.size())) return;
  if (sfbSettingsButton->currentRow() != index) {
    sfbSettingsButton->setCurrentRow(index);  // comes back here through currentRowChanged
    return;
  }
  // Every other page is hidden before the chosen page is sized to the container and shown.
  for (int i = 0; i < static_cast<int>(Pages.size()); ++i) {
    if (i == index) continue;
    Pages[static_cast<size_t>(i)]->hide();
  }
  TKDBaseSettingsFrame* page = Pages[static_cast<size_t>(index)];
  page->setGeometry(spnlSettingsFrameContainer->rect());
  page->show();
}

bool TfrmSettings::ChangePending() const {
  if (sbtnApply->isEnabled()) return true;
  // A change whose WM_SETTINGS_CHANGED is still queued counts as well.
  for (const TKDBaseSettingsFrame* page : Pages) {
    // Example: the user checks an attribute and presses Enter before WM_SETTINGS_CHANGED is
    // handled. Apply is still disabled, but the page's Modified flag makes the change count.
    if (page->Modified()) return true;
  }
  return false;
}

void TfrmSettings::ApplySettings() {
  // With nothing pending, OK or Apply writes nothing and sends no reload.
  if (!ChangePending()) return;
  // Every page saves, changed or not. Each page clears its Modified flag first, so the reload that
  // follows refills all pages from the files.
  for (TKDBaseSettingsFrame* page : Pages) page->SaveSettings();
  BroadcastReload();
}

bool TfrmSettings::HandleMessage(TKDMessageEvent& message) {
  if (message.Message() != WM_SETTINGS_CHANGED) return TKDBaseForm::HandleMessage(message);
  // A change on any page enables Apply, and the message is consumed here.
  sbtnApply->setEnabled(true);
  return true;
}

void TfrmSettings::FormKeyDown(QKeyEvent* event) {
  // Enter and Escape act through the buttons' clicks, so they run the same handlers as a mouse
  // click; other keys are ignored and passed on.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      sbtnOk->click();
      break;
    case Qt::Key_Escape:
      sbtnCancel->click();
      break;
    default:
      event->ignore();
  }
}

}  // namespace kd
