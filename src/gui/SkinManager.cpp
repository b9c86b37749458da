/*
 * Manages the application-wide style sheet. A skin name and an on/off flag are turned into a sheet
 * read from the compiled-in resource or from a .qss file in the skin directory. The sheet is set
 * on the QApplication, and the registered handlers run afterwards. Every setter goes through Set
 * and Apply, so each change reapplies and notifies. The single instance is reached through
 * SkinManager().
 */
#include "gui/SkinManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "foundation/ProgramFiles.h"

// The built-in skins live in a resource of this static library, which the linker keeps only
// when it is referenced.
static void InitSkinResources() {
  // Q_INIT_RESOURCE has to be used outside any namespace, hence this function outside kd.
  Q_INIT_RESOURCE(Skins);
}

namespace kd {
namespace {

constexpr const char* kSkinFolder = "Skins/";
constexpr const char* kSkinExtension = ".qss";

QString ReadText(const QString& path) {
  QFile file(path);
  // A missing or unreadable file gives an empty sheet, that is the plain look.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A skin name becomes a file name in the skins folder: it must stay one plain name.
bool IsPlainName(const QString& name) {
  // Rejects separators, NUL, "." and "..", so the name stays a single file name inside the skins
  // folder.
  return !name.isEmpty() && !name.contains('/') && !name.contains(QChar(0)) && name != "." &&
         name != "..";
}

}  // namespace

TSkinManager::TSkinManager()
    : SkinDirectory_(QString::fromStdString(ProgramDirectory()) + kSkinFolder) {
  InitSkinResources();
}

void TSkinManager::SetSkinDirectory(const QString& directory) {
  // The trailing "/" matters because paths are built by plain concatenation: "Skins/" + "Dark" +
  // ".qss".
  SkinDirectory_ = directory.endsWith('/') ? directory : directory + '/';
}

void TSkinManager::SetSkinName(const QString& name) {
  Set(name, Active_);
}

void TSkinManager::SetActive(bool active) {
  Set(SkinName_, active);
}

void TSkinManager::Set(const QString& name, bool active) {
  SkinName_ = name;
  Active_ = active;
  Apply();
}

QStringList TSkinManager::AvailableSkins() const {
  QStringList skins{QString::fromLatin1(BUILT_IN_SKIN)};
  QStringList found;
  const QDir folder(SkinDirectory_);
  for (const QFileInfo& file :
       folder.entryInfoList({QStringLiteral("*") + kSkinExtension}, QDir::Files | QDir::Readable)) {
    found << file.completeBaseName();
  }
  std::sort(found.begin(), found.end(),
            [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
  // A folder file with the built-in skin's name is dropped, so that name is listed once, first;
  // StyleSheetOf still reads the resource for it.
  found.removeAll(QString::fromLatin1(BUILT_IN_SKIN));
  return skins + found;
}

QString TSkinManager::StyleSheetOf(const QString& name) const {
  // "Classic" never reads a file, even when "Classic.qss" exists in the folder.
  if (name == QLatin1String(CLASSIC_SKIN) || !IsPlainName(name)) return {};
  if (name == QLatin1String(BUILT_IN_SKIN)) {
    return ReadText(QStringLiteral(":/skins/") + name + kSkinExtension);
  }
  return ReadText(SkinDirectory_ + name + kSkinExtension);
}

void TSkinManager::AddAfterChange(std::function<void()> handler) {
  AfterChange.push_back(std::move(handler));
}

void TSkinManager::ClearAfterChange() {
  AfterChange.clear();
}

void TSkinManager::Apply() {
  // Without a QApplication the sheet step is skipped, but the handlers below still run.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const QString sheet = Active_ ? StyleSheetOf(SkinName_) : QString();
    if (app->styleSheet() != sheet) app->setStyleSheet(sheet);
  }
  // Handlers run on every Set, even when the sheet did not change.
  for (const auto& handler : AfterChange) handler();
}

TSkinManager& SkinManager() {
  static TSkinManager manager;
  return manager;
}

}  // namespace kd
