#ifndef LOADERBENCH_H
#define LOADERBENCH_H

#include "headsetsim/headsetsim.h"
#include "packagefixture.h"
#include "upgradesteps.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

// An upgrade worker with a session on a port the test opened, and the
// package it reads (hardware version "H1", master headset). A watchdog
// stops the worker's waits after 20 s, so that a test fails instead of
// hanging.
struct LoaderWorker
{
    PackageFixture package;
    std::unique_ptr<UpgradeSteps> worker;

    bool open(const QString &port);
    // The RTX folder with image and both standard loaders.
    bool addImage(const QByteArray &image);
    ~LoaderWorker();
};

// A simulated headset whose module runs the flash loader, brought up by
// the worker's own boot steps (without the module's boot pauses), for tests
// of the image steps alone: erase, program and verify.
struct LoaderBench : LoaderWorker
{
    HeadsetSim sim;

    LoaderBench();
    bool bringUp();
    // The steps the headset saw after the flash loader came up.
    QVector<SimStep> loaderSteps() const;
};

#endif // LOADERBENCH_H
