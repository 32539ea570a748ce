#pragma once
// Makes the skin's QML types known under the URIs "Velk" 1.0 and "Effects" 1.0. Called once by the
// GUI root before any QML is loaded. The property handles and translators are known to QML as the
// types of values the context object hands out, but a skin cannot create them; every other type
// may be created by QML.

void registerQmlTypes();
