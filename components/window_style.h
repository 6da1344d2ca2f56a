// The look the console's companion windows share (HostAudit, PopNotice,
// the client picker): a dark blue header band with a title and a subtitle,
// white fields and buttons with a blue focus line, one blue primary button,
// and a red-edged box for errors. Each window adds its own rules after it.
//
// Object names it styles: Header (the band), Title, Subtitle, Primary (the
// default button), Error (a message box inside the window).
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace components {

inline constexpr char kWindowStyle[] =
    "#Header { background: #1f4e79; }"
    "#Header QLabel { color: white; }"
    "#Title { font-size: 15pt; font-weight: bold; }"
    "#Subtitle { color: #d6e4f2; font-size: 9.5pt; }"
    "QLineEdit, QComboBox { padding: 5px 8px; border: 1px solid #b9c3cf; border-radius: 4px; background: white;"
    "  font-size: 10pt; }"
    "QLineEdit:focus, QComboBox:focus { border-color: #1f6fb5; }"
    "QPushButton { padding: 6px 16px; border: 1px solid #b9c3cf; border-radius: 4px; background: white;"
    "  font-size: 9.5pt; }"
    "QPushButton:hover { background: #eef3f8; }"
    "QPushButton:focus { border-color: #1f6fb5; }"
    "QPushButton#Primary { background: #1f6fb5; color: white; border-color: #1f6fb5; font-weight: bold; }"
    "QPushButton#Primary:hover { background: #2a7dc6; }"
    "QPushButton#Primary:disabled { background: #9dbcd9; border-color: #9dbcd9; }"
    "#Error { color: #9a2323; background: #fdf0f0; border-left: 3px solid #d03b3b; padding: 5px 8px;"
    "  font-size: 9.5pt; }";

// The header band: `title` over `subtitle`, both word-wrapped as needed.
// Returns the band (for the window's layout); `*subtitle_label`, when
// asked for, is the subtitle, for windows that change it later.
inline QWidget* MakeHeaderBand(QWidget* parent, const QString& title, const QString& subtitle,
                               QLabel** subtitle_label = nullptr) {
  auto* header = new QWidget(parent);
  header->setObjectName("Header");
  auto* title_label = new QLabel(title, header);
  title_label->setObjectName("Title");
  auto* sub = new QLabel(subtitle, header);
  sub->setObjectName("Subtitle");
  sub->setWordWrap(true);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(18, 12, 18, 12);
  layout->setSpacing(2);
  layout->addWidget(title_label);
  layout->addWidget(sub);
  if (subtitle_label) *subtitle_label = sub;
  return header;
}

}  // namespace components
