// The program's own pictures, drawn with QPainter at any size: the disk of the notification
// area in its four states, the program icon, and the four status pictures of the overview page.
//
// The files shipped in Icons/ and StatusIcons/ are these drawings saved once (the GUI tests
// check that they still match); the tray draws its icons here directly so that they stay crisp
// at whatever size the notification area asks for.
#pragma once

#include <QIcon>
#include <QImage>

namespace kd {

// The summary icon's pictures, by state image index.
enum class TTrayPicture {
  tpGood = 0,     // the disk with a green check mark
  tpWarning = 1,  // the disk, faded, with a yellow warning triangle
  tpDanger = 2,   // the disk, faded, with a red cross
  tpPlain = 3,    // the plain disk
};

// The overview's status pictures ("StatusIcons/Ok.ico" and so on).
enum class TStatusPicture { spOk, spWarning, spDanger, spNone };

QImage DrawTrayPicture(TTrayPicture picture, int size = 16);
QIcon TrayIcon(TTrayPicture picture);

QImage DrawProgramPicture(int size);
QIcon ProgramIcon();

inline constexpr int STATUS_PICTURE_SIZE = 160;
QImage DrawStatusPicture(TStatusPicture picture, int size = STATUS_PICTURE_SIZE);

}  // namespace kd
