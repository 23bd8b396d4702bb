#pragma once

// The destination "写真": every photo of every report as a wall of square
// tiles. Thumbnails are fetched (from a database server, when this computer
// has no copy yet) and decoded on worker threads as tiles come into view,
// and kept in the main window's thumbnail cache.

#include "screens/widgets/thumbnails.h"

class QWidget;

namespace saku {

class ShellContext;

QWidget* buildPhotoWall(ShellContext& ctx);

}  // namespace saku
