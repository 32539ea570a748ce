#pragma once
// The engine's tree with its browser node on map B of a link, for the library tests whose jobs
// count themselves busy and show their progress under "/Engine/Browser/". The test thread is the
// panel's GUI thread and owns map A.

#include "common/state/StateTestSupport.h"
#include "engine/nodes/BrowserControl.h"

struct EngineBrowser {
  EngineBrowser() {
    root = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    browser = new BrowserControl(root.get(), link.b.map.get());
    root->addChildWithValue(browser.get(), "Node");
  }
  /// The panel's property at path, with its state from the engine.
  Property* panelProperty(const char* path) {
    Property* property = link.a->getProperty(path);
    link.pump();
    return property;
  }

  // Declared in this order so the nodes go before the maps they live in.
  LinkedMaps link;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<BrowserControl> browser;
};
