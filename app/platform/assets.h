#pragma once

// The bundled assets: the folder that holds them and the font files in it.

#include <QString>

namespace saku {

// The bundled fonts, relative to the assets folder.
QString regularFontFile();  // "fonts/NotoSansJP-Regular.ttf"
QString boldFontFile();     // "fonts/NotoSansJP-Bold.ttf"

// The folder of the bundled assets (it holds regularFontFile()): "assets"
// next to the program, one or two levels up, or in the installed share
// folder, else the source tree's. Empty when none holds the fonts.
QString findAssetsDirectory(const QString& applicationDir);
// The same for the running program.
QString assetsDirectory();

}  // namespace saku
