#include "gui/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/TextHelpers.h"
#include "gui/Messages.h"

#ifndef RODAR_PRODUCT_NAME
// Each default applies only when the build does not define the macro.
#define RODAR_PRODUCT_NAME "Keldor"
#endif
#ifndef RODAR_VERSION
#define RODAR_VERSION ""
#endif
#ifndef RODAR_COPYRIGHT
#define RODAR_COPYRIGHT "The Keldor developers"
#endif
#ifndef RODAR_CONTACT_EMAIL
#define RODAR_CONTACT_EMAIL "keldor@example.org"
#endif
#ifndef RODAR_CONTACT_WEB
#define RODAR_CONTACT_WEB "https://keldor.example.org/"
#endif
#ifndef RODAR_CONTACT_EMAIL_RU
#define RODAR_CONTACT_EMAIL_RU "keldor-ru@example.org"
#endif
#ifndef RODAR_CONTACT_WEB_RU
#define RODAR_CONTACT_WEB_RU "https://keldor.example.org/ru/"
#endif

namespace kd {
namespace {

std::function<void(const QUrl&)>& LinkOpener() {
  // A function-local static holds one opener for the whole process; it is built on first use and
  // stays empty until SetLinkOpener sets it.
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

TApplicationAbout::TApplicationAbout()
    : TApplicationAbout(RODAR_PRODUCT_NAME, RODAR_VERSION, RODAR_COPYRIGHT) {}

TApplicationAbout::TApplicationAbout(std::string productName, std::string fileVersion,
                                     std::string legalCopyright)
    : ProductName(TrimSpaces(std::move(productName))),
      FileVersion(TrimSpaces(std::move(fileVersion))),
      LegalCopyright(TrimSpaces(std::move(legalCopyright))) {}

std::string TApplicationAbout::GetTitle() const {
  std::string version = FileVersion;
  const size_t firstDot = version.find('.');
  if (firstDot != std::string::npos) {
    const size_t secondDot = version.find('.', firstDot + 1);
    if (secondDot != std::string::npos) version.resize(secondDot);
  }
  return ProductName + " " + version;
}

TContactPair ContactsForLanguageFile(const std::string& languageFileName) {
  // A case-sensitive substring test anywhere in the path: any file name containing Russian.lng
  // selects the second pair.
  if (languageFileName.find("Russian.lng") != std::string::npos) {
    return {RODAR_CONTACT_EMAIL_RU, RODAR_CONTACT_WEB_RU};
  }
  return {RODAR_CONTACT_EMAIL, RODAR_CONTACT_WEB};
}

void SetLinkOpener(std::function<void(const QUrl&)> opener) {
  LinkOpener() = std::move(opener);
}

void OpenLink(const QUrl& url) {
  if (LinkOpener()) {
    LinkOpener()(url);
    return;
  }
  QDesktopServices::openUrl(url);
}

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  // Plain text shows the address exactly as written, and the click handlers later use that same
  // text as the link.
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("color: #1a5fd0;"));
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Fires only for the left button released inside the label, so pressing and then dragging off
  // the label cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    Guarded(OnClick);
  }
}

TAboutBox::TAboutBox(QWidget* owner) : TKDBaseForm(owner) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(ClientWidth, ClientHeight);

  ProgramIcon = new QLabel(this);
  ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
  ProgramIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  ProgramIcon->setFixedWidth(64);

  const TApplicationAbout about;
  lbProductName = new QLabel(QString::fromStdString(about.ProductName), this);
  lbVersion = new QLabel(QString::fromStdString(about.FileVersion), this);
  lbCopyright = new QLabel(QString::fromStdString(about.LegalCopyright), this);

  const TContactPair contacts = ContactsForLanguageFile(Language->FileName());
  swlEMail = new TLinkLabel(this);
  swlEMail->setText(QString::fromStdString(contacts.EMail));
  swlEMail->OnClick = [this] { lbEMailClick(); };
  swlWeb = new TLinkLabel(this);
  swlWeb->setText(QString::fromStdString(contacts.Web));
  swlWeb->OnClick = [this] { lbWebClick(); };

  auto* grid = new QGridLayout();
  grid->setVerticalSpacing(2);
  const struct {
    const char* Caption;
    QLabel* Value;
  } rows[] = {{"Program: ", lbProductName},
              {"Version:", lbVersion},
              {"Copyright \u00A9 ", lbCopyright},
              {"E-mail:", swlEMail},
              {"Web:", swlWeb}};
  int row = 0;
  // Each row puts its caption in column 0 and its value in column 1; the stretch below gives
  // column 1 the spare width.
  for (const auto& r : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(r.Caption), this), row, 0);
    grid->addWidget(r.Value, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(ProgramIcon);
  layout->addLayout(grid, 1);
}

void TAboutBox::lbEMailClick() {
  // The shown address becomes the mailto target, with a subject query appended.
  OpenLink(QUrl(QStringLiteral("mailto:") + swlEMail->text() + QStringLiteral("?subject=Keldor")));
}

void TAboutBox::lbWebClick() {
  // The shown text is opened as the address, so changing the label changes the target.
  OpenLink(QUrl(swlWeb->text()));
}

void TAboutBox::FormKeyDown(QKeyEvent* event) {
  // Escape closes the dialog with the cancel result; every other key goes to the base form.
  if (event->key() == Qt::Key_Escape) {
    SetModalResult(ModalResultCancel);
    return;
  }
  TKDBaseForm::FormKeyDown(event);
}

}  // namespace kd
