#pragma once
// What the browser's song list offers the workers of the tree: switching the list to another
// provider, standing at the folder to show. The list implements it beside its item model.
//
// Threads: GUI thread only.

class IDataProvider;

class ISongTableModel {
public:
  virtual ~ISongTableModel() = default;

  /// Shows the songs of provider's current folder from now on, and takes provider over (it comes
  /// without Qt parent, a clone made for the list).
  virtual void replaceDataProvider(IDataProvider* provider) = 0;
};
