/*
 * Holds the tree interface's constructor, which hands parent to QAbstractItemModel.
 */
#include "app/library/IBrowserTreeModel.h"

IBrowserTreeModel::IBrowserTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

IBrowserTreeModel::~IBrowserTreeModel() = default;
