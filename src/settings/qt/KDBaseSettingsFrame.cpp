/*
 * Builds the layout every settings page shares, a bold, slightly enlarged caption above a
 * stretching panel, and keeps the page's modified flag, telling the dialog only when a change is
 * recorded.
 */
#include "settings/qt/KDBaseSettingsFrame.h"

#include "gui/Messages.h"

namespace kd {

TKDBaseSettingsFrame::TKDBaseSettingsFrame(QWidget* owner)
    : TKDBaseFrame(owner), SettingsForm(owner) {
  FillParent = true;
  PageLayout = new QVBoxLayout(this);
  PageLayout->setContentsMargins(12, 10, 12, 10);
  PageLayout->setSpacing(10);
  slblPageCaption = new QLabel(this);
  slblPageCaption->setObjectName(QStringLiteral("slblPageCaption"));
  slblPageCaption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  slblPageCaption->setWordWrap(true);
  QFont font = slblPageCaption->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.15);
  slblPageCaption->setFont(font);
  PageLayout->addWidget(slblPageCaption);
  sPanel1 = new QWidget(this);
  sPanel1->setObjectName(QStringLiteral("sPanel1"));
  PageLayout->addWidget(sPanel1, 1);
}

void TKDBaseSettingsFrame::SetModified(bool value) {
  Modified_ = value;
  // Only a change is posted. Clearing the flag, as SaveSettings does, sends nothing, so the Apply
  // button stays as the dialog last set it.
  if (value) PostKDMessage(SettingsForm, WM_SETTINGS_CHANGED);
}

void TKDBaseSettingsFrame::SaveSettings() {
  SetModified(false);
}

}  // namespace kd
