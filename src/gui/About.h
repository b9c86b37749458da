// The program's name, version and copyright, and the about box that shows them with the two
// contact addresses.
//
// Name, version and copyright are compiled in (RODAR_PRODUCT_NAME, RODAR_VERSION,
// RODAR_COPYRIGHT). The contact addresses are build settings as well: an international pair
// (RODAR_CONTACT_EMAIL, RODAR_CONTACT_WEB) and a pair for Russian-speaking users
// (RODAR_CONTACT_EMAIL_RU, RODAR_CONTACT_WEB_RU), used when the current language file's path
// contains "Russian.lng".
#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>
#include <string>

#include "gui/KDBaseForm.h"

namespace kd {

class TApplicationAbout {
 public:
  // The compiled-in values.
  TApplicationAbout();
  TApplicationAbout(std::string productName, std::string fileVersion, std::string legalCopyright);

  // The product name, a blank and the version up to (not including) its second dot: "Keldor 2.3"
  // for 2.3.0.15; the whole version when it has fewer than two dots.
  std::string GetTitle() const;

  std::string ProductName;
  std::string FileVersion;
  std::string LegalCopyright;
};

struct TContactPair {
  std::string EMail;
  std::string Web;
};

// The contact pair for a language file.
TContactPair ContactsForLanguageFile(const std::string& languageFileName);

// Opens a link with the desktop's handler (mail program, browser); failures are not shown.
// Tests install their own opener.
void OpenLink(const QUrl& url);
void SetLinkOpener(std::function<void(const QUrl&)> opener);

// A label that shows a link in blue and runs its handler when clicked.
class TLinkLabel : public QLabel {
 public:
  explicit TLinkLabel(QWidget* parent);
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TAboutBox : public TKDBaseForm {
  Q_OBJECT

 public:
  static constexpr int ClientWidth = 397;
  static constexpr int ClientHeight = 123;
  // The modal result of Esc.
  static constexpr int ModalResultCancel = 2;

  explicit TAboutBox(QWidget* owner = nullptr);

  // "mailto:" + the address + "?subject=Keldor".
  void lbEMailClick();
  void lbWebClick();

  QLabel* ProgramIcon;
  QLabel* lbProductName;
  QLabel* lbVersion;
  QLabel* lbCopyright;
  TLinkLabel* swlEMail;
  TLinkLabel* swlWeb;

 protected:
  void FormKeyDown(QKeyEvent* event) override;
};

}  // namespace kd
