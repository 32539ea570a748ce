/*
 * Returns a closure that looks up both folders at each call and builds a HostedVstEffect with
 * them, so a changed setting reaches the next effect made. The closure keeps map as a plain
 * pointer, so map must outlive it.
 */
#include "engine/effects/vst/VstEffectFactory.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/effects/vst/HostedVstEffect.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

VstEffectFactory hostedVstEffectFactory(StateMap* map) {
  return [map](const QString& pluginPath, const EffectRecipe& recipe) -> std::shared_ptr<Effect> {
    const QString applicationFolder = QDir::cleanPath(QSettings("Corvane", "Velk").value("ApplicationPath").toString());
    // Stays empty when map is null or lacks the property.
    QString presetFolder;
    if (Property* property = map ? map->findProperty("/Engine/Locations/CachedVstPluginsPath") : nullptr)
      presetFolder = QFileInfo(StringTranslator::stringOf(property->state())).absoluteFilePath();
    return std::make_shared<HostedVstEffect>(recipe.sampleRate, pluginPath, applicationFolder, presetFolder,
                                             recipe.deck, recipe.listener);
  };
}
