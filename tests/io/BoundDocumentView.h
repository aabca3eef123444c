#pragma once

#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A temporary folder and a shown view over a fresh scene, with a file
// controller on that view, as the program sets them up. False when any of it
// is not there.
inline bool bindDocumentView(std::unique_ptr<QTemporaryDir> &dir, std::unique_ptr<HV_QGraphicsScene> &scene,
                             std::unique_ptr<HV_QGraphicsView> &view, std::unique_ptr<FileController> &controller)
{
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    scene = std::make_unique<HV_QGraphicsScene>();
    view = std::make_unique<HV_QGraphicsView>();
    view->resize(800, 600);
    view->setDocumentScene(scene.get());
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return false;
    controller = std::make_unique<FileController>(view.get(), view.get());
    return controller->currentScene() == scene.get();
}

// The same, held together for a test that needs one such document.
struct BoundDocument
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HV_QGraphicsScene> scene;
    std::unique_ptr<HV_QGraphicsView> view;
    std::unique_ptr<FileController> controller;

    bool bind() { return bindDocumentView(dir, scene, view, controller); }
};
