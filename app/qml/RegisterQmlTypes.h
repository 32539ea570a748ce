#pragma once
// Makes the skin's QML types known under the URIs "Velk" 1.0 and "Effects" 1.0. Called once by the
// GUI root before any QML is loaded. The property handles and translators are registered so that
// skins can declare properties of their types; the two list models, the font handle, the rectangle
// and the SVG document, item, marker and meter may be created by QML.

void registerQmlTypes();
