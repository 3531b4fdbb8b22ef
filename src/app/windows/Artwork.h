#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace morvellan {

// The window's pictures, drawn at run time so the program carries no image files.

// A soft page background: a light wash with a few faint photo frames.
QPixmap PageBackground(const QSize& size, int hue);
// A round "?" for the help buttons.
QIcon HelpGlyph();
// The maker's logo on the donation page.
QPixmap LogoPicture();
// The face of the donate button.
QPixmap DonateButtonPicture();

} // namespace morvellan
