// The images of the client trees (0 to 7, see TreeImage), drawn once per
// process at 1x and 2x so that they stay sharp at 200% scale.
#pragma once

#include <QIcon>

namespace vxadmin::ui {

// The icon of tree image `image`; an empty icon for an unknown image.
QIcon TreeImageIcon(int image);
// A short description of the image, for tooltips and accessible names.
const char* TreeImageMeaning(int image);

}  // namespace vxadmin::ui
