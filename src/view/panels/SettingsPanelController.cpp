/*
 * Moves cut settings between the settings page and the active scene. Towards the page, a scene
 * signal or a layer pick leads to loadIntoPage, with either the scoped layer's values or one
 * record combined from the selected objects. Towards the scene, a committed field or a chosen
 * preset is written straight into objects on no layer and through undo commands into layers, and
 * then the page is reloaded. The flags m_applying and m_loading keep the two directions from
 * setting each other off, so scene writes belong inside the first and page loads inside the
 * second.
 */
#include "view/panels/SettingsPanelController.h"

#include "document/CutLayer.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/LayerPalette.h"
#include "document/PlotProperties.h"
#include "document/UpdateCutLayerCommand.h"
#include "view/panels/PropertiesFileRow.h"
#include "view/panels/SettingsPage.h"

#include <QSet>
#include <QUndoStack>

namespace {

const QString customPresetName = QStringLiteral("Custom");

// The name under which a layer's values are shown: the preset last applied
// to it, else its own name.
QString labelHint(const CutLayer &layer)
{
    return layer.appliedPresetName.isEmpty() ? layer.name : layer.appliedPresetName;
}

QString scopeName(const CutLayer &layer)
{
    return layer.name.isEmpty() ? layerName(layer.paletteIndex) : layer.name;
}

// A layer still named after the preset applied to it remembers that its
// name came from the preset, so that deleting the preset may clear it.
void rememberOriginName(const CutLayer &layer, CutLayer &edited)
{
    // Only an empty origin is filled in, so an origin remembered earlier survives later edits. The
    // tests read the stored layer, which still has its label when the caller clears or replaces
    // the one in the edited copy.
    if (!layer.nameDetached && edited.originPresetName.isEmpty() && !layer.appliedPresetName.isEmpty()
        && layer.name == layer.appliedPresetName)
        edited.originPresetName = layer.name;
}

// A power limit edited past the other carries the other with it, so that a
// layer's minimum never stands above its maximum. Values as stored are left
// alone: only the limit just edited moves the other.
void keepPowerLimitsInOrder(const OutlineSettings &before, OutlineSettings &edited)
{
    if (edited.minPower <= edited.maxPower)
        return;
    // With 20 to 60 stored, a minimum edited to 80 lifts the maximum to 80, and a maximum edited
    // to 10 lowers the minimum to 10. If both differ from before, the maximum decides.
    if (edited.maxPower != before.maxPower)
        edited.minPower = edited.maxPower;
    else if (edited.minPower != before.minPower)
        edited.maxPower = edited.minPower;
}

// Restores a flag on leaving the scope, whichever way it is left.
class FlagScope
{
public:
    // The old value is saved before the new one is set, so nested scopes on one flag unwind
    // correctly. Copying is deleted because a copy would write the flag back a second time.
    FlagScope(bool &flag, bool value) : m_flag(flag), m_previous(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_previous; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
    bool m_previous;
};

} // namespace

SettingsPanelController::SettingsPanelController(SettingsPage *page, QObject *parent)
    : QObject(parent), m_page(page)
{
    // Without a page nothing is connected; the slots test m_page themselves before they use it.
    if (!page)
        return;
    connect(page, &SettingsPage::propertyEdited, this, &SettingsPanelController::applyControlsToSelection);
    PropertiesFileRow *row = page->presetRow();
    connect(row, &PropertiesFileRow::presetSelected, this, &SettingsPanelController::onPresetSelected);
    connect(row, &PropertiesFileRow::saveRequested, this, &SettingsPanelController::onSaveRequested);
    connect(row, &PropertiesFileRow::deleteRequested, this, &SettingsPanelController::onDeleteRequested);
}

HV_QGraphicsScene *SettingsPanelController::scene() const
{
    return m_scene.data();
}

void SettingsPanelController::setScene(HV_QGraphicsScene *scene)
{
    // The old scene's connections go first, otherwise its signals would go on reloading a page
    // that now shows another document.
    for (const QMetaObject::Connection &connection : qAsConst(m_sceneConnections))
        disconnect(connection);
    m_sceneConnections.clear();
    m_scene = scene;
    // A palette index means a layer of one document only, so it is not carried over to the next.
    m_scopedPaletteIndex = -1;
    if (scene) {
        const auto refresh = [this] { refreshFromSelection(); };
        m_sceneConnections << connect(scene, &HV_QGraphicsScene::selectionSummaryChanged, this, refresh)
                           << connect(scene, &HV_QGraphicsScene::cutLayerSettingsChanged, this, refresh)
                           << connect(scene, &HV_QGraphicsScene::cutLayersChanged, this, refresh);
    }
    refreshFromSelection();
}

QList<HV_PlotObject *> SettingsPanelController::selectedPlotObjects() const
{
    QList<HV_PlotObject *> objects;
    // m_scene is a QPointer and turns null when the scene is destroyed, which then reads as an
    // empty selection.
    if (!m_scene)
        return objects;
    const QList<QGraphicsItem *> &selected = m_scene->selectionCache();
    objects.reserve(selected.size());
    for (QGraphicsItem *item : selected) {
        if (HV_PlotObject *object = item ? plotObjectOf(item) : nullptr)
            objects.append(object);
    }
    return objects;
}

// Lists each palette index once, in the order of the selection: objects with indices 3, -1, 3 and
// 5 give 3 and 5. The picked layer counts only when no plot object is selected. A selection wholly
// on no layer also gives an empty list, so callers look at the objects too before they take the
// scope as empty.
QList<int> SettingsPanelController::layersInScope(const QList<HV_PlotObject *> &objects) const
{
    QList<int> layers;
    if (objects.isEmpty() && m_scene && m_scopedPaletteIndex >= 0)
        layers.append(m_scopedPaletteIndex);
    QSet<int> seen;
    for (const HV_PlotObject *object : objects) {
        if (object->paletteIndex >= 0 && !seen.contains(object->paletteIndex)) {
            seen.insert(object->paletteIndex);
            layers.append(object->paletteIndex);
        }
    }
    return layers;
}

void SettingsPanelController::refreshFromSelection()
{
    // Scene signals that arrive while edits are being written are dropped here, as the page would
    // otherwise be reloaded halfway through the loop. The writing methods therefore reload the
    // page themselves once their m_applying scope has closed.
    if (m_applying || !m_page)
        return;
    const QList<HV_PlotObject *> objects = selectedPlotObjects();
    if (objects.isEmpty()) {
        // The scoped layer may have been removed since it was picked; in that case the scope is
        // forgotten below and the defaults are shown.
        if (m_scopedPaletteIndex >= 0 && m_scene && m_scene->cutLayer(m_scopedPaletteIndex)) {
            scopeToLayer(m_scopedPaletteIndex);
            return;
        }
    }
    // A refresh with plot objects selected drops the picked layer as well, so clearing the
    // selection later does not bring it back.
    m_scopedPaletteIndex = -1;
    updateScopeIndicator(objects);
    if (objects.isEmpty()) {
        loadIntoPage(defaultPlotProperties);
        return;
    }

    const PropertiesFileRow *row = m_page->presetRow();
    QList<InfillSettings> infills;
    QList<OutlineSettings> outlines;
    QString commonLabel;
    bool labelsDiffer = false;
    // Every object of one layer shows that layer's values under its label,
    // so each layer takes part once however many of its objects are selected.
    QSet<int> layersSeen;
    for (const HV_PlotObject *object : objects) {
        const PlotProperties *own = object->plotProperties();
        if (!own)
            continue;
        PlotProperties values;
        // m_scene needs no test here: without a scene the object list would have been empty.
        const CutLayer *layer = object->paletteIndex >= 0 ? m_scene->cutLayer(object->paletteIndex) : nullptr;
        if (layer) {
            if (layersSeen.contains(layer->paletteIndex))
                continue;
            layersSeen.insert(layer->paletteIndex);
            values = {labelHint(*layer), layer->infill, layer->outline};
        } else {
            values = *own;
        }
        infills.append(values.infill);
        outlines.append(values.outline);
        // The first entry sets the common label and each later one is compared with it, so labels
        // A, A, B end as the custom name while A, A keep A.
        const QString label = row->presetNameFor(values, values);
        if (infills.size() == 1)
            commonLabel = label;
        else if (label != commonLabel)
            labelsDiffer = true;
    }
    if (infills.isEmpty()) {
        loadIntoPage(defaultPlotProperties);
        return;
    }
    const PlotProperties combined{labelsDiffer ? customPresetName : commonLabel, combineInfillSettings(infills),
                                  combineOutlineSettings(outlines)};
    loadIntoPage(&combined);
}

void SettingsPanelController::updateScopeIndicator(const QList<HV_PlotObject *> &objects)
{
    // The palette value stays -1 when nothing is selected or when the whole selection is on no
    // layer. It becomes the layer's index when all objects share one layer, and -2 for several
    // layers or a mix of layer objects and loose ones.
    int palette = -1;
    QString name;
    bool infillShown = false;
    bool outlineShown = false;
    if (!objects.isEmpty() && m_scene) {
        QList<int> indices;
        QSet<int> seen;
        bool offLayer = false;
        bool anyRaster = false;
        bool allRaster = true;
        for (const HV_PlotObject *object : objects) {
            if (object->paletteIndex < 0) {
                offLayer = true;
            } else if (!seen.contains(object->paletteIndex)) {
                seen.insert(object->paletteIndex);
                indices.append(object->paletteIndex);
            }
            const bool raster = object->isRaster();
            anyRaster = anyRaster || raster;
            allRaster = allRaster && raster;
        }

        if (indices.size() == 1 && !offLayer) {
            palette = indices.first();
            // A fill layer hides the outline section and an outline layer hides the infill
            // section; a layer in another mode shows both.
            if (const CutLayer *layer = m_scene->cutLayer(palette)) {
                name = scopeName(*layer);
                infillShown = layer->mode != CutLayerOutline;
                outlineShown = layer->mode != CutLayerFill;
            } else {
                infillShown = outlineShown = true;
            }
        } else if (indices.isEmpty()) {
            infillShown = outlineShown = true;
        } else {
            // The sections shown are the union over the layers: one fill layer and one outline
            // layer together show both.
            palette = -2;
            bool missingLayer = false;
            for (int index : qAsConst(indices)) {
                const CutLayer *layer = m_scene->cutLayer(index);
                if (!layer) {
                    missingLayer = true;
                    continue;
                }
                infillShown = infillShown || layer->mode != CutLayerOutline;
                outlineShown = outlineShown || layer->mode != CutLayerFill;
            }
            // Objects without a known layer have no mode that could rule a section out, so both
            // are shown.
            if (offLayer || missingLayer)
                infillShown = outlineShown = true;
        }
        // Pictures always engrave and are never cut.
        if (anyRaster)
            infillShown = true;
        // This comes after the layer modes so that it overrides them: a selection of pictures
        // alone shows only the infill section, even on an outline layer. One other object among
        // them leaves the outline section as the layers decided.
        if (allRaster)
            outlineShown = false;
    }
    m_page->setLayerScope(palette, name);
    m_page->setSectionsShown(infillShown, outlineShown);
}

void SettingsPanelController::loadIntoPage(const PlotProperties *record)
{
    if (!record || !m_page)
        return;
    // While the values are being set, applyControlsToSelection returns at once, so a change
    // signalled by the page is not taken for an edit by the user.
    const FlagScope loading(m_loading, true);
    // The name is replaced on a copy because the record may be the program-wide defaults or a
    // preset that must keep its own.
    PlotProperties shown = *record;
    shown.name = m_page->presetRow()->presetNameFor(shown, shown);
    m_page->setValues(&shown, m_keepPresetName);
}

void SettingsPanelController::scopeToLayer(int paletteIndex)
{
    if (m_applying || !m_scene || !m_page)
        return;
    const CutLayer *layer = m_scene->cutLayer(paletteIndex);
    // An unknown index returns before anything is stored, so the scope in force stays as it was.
    if (!layer)
        return;
    m_scopedPaletteIndex = paletteIndex;
    // Selected objects are what an edit changes, so they stay on the page;
    // the layer comes into scope once nothing is selected.
    for (QGraphicsItem *item : m_scene->selectionCache()) {
        if (item && plotObjectOf(item))
            return;
    }
    m_page->setLayerScope(paletteIndex, scopeName(*layer));
    m_page->setSectionsShown(layer->mode != CutLayerOutline, layer->mode != CutLayerFill);
    const PlotProperties record{labelHint(*layer), layer->infill, layer->outline};
    loadIntoPage(&record);
}

void SettingsPanelController::applyControlsToSelection(QWidget *field)
{
    // A control that reports a change during a load or a write is not a user edit, and writing it
    // back could overwrite a mixed selection with one value.
    if (m_loading || m_applying || !m_page)
        return;
    // Read before anything is written, because the reload at the end can replace what stands in
    // the preset row.
    const bool typedName = m_page->presetRow()->nameEdited();
    const QList<HV_PlotObject *> objects = selectedPlotObjects();
    const QList<int> layers = layersInScope(objects);
    // Only the committed field is written: every other value stays, so a
    // mixed selection stays mixed elsewhere.
    const auto readEdit = [this, field](InfillSettings *infill, OutlineSettings *outline) {
        // The values from before the edit show keepPowerLimitsInOrder which of the two limits was
        // the one changed.
        const OutlineSettings before = *outline;
        if (!m_page->readFieldInto(field, infill, outline))
            return false;
        keepPowerLimitsInOrder(before, *outline);
        return true;
    };
    {
        const FlagScope applying(m_applying, true);
        for (HV_PlotObject *object : objects) {
            const PlotProperties *own = object->plotProperties();
            // Objects on a layer are left to the loop over layers below, which changes the layer's
            // values once for all of them.
            if (object->paletteIndex >= 0 || !own)
                continue;
            PlotProperties edited = *own;
            // Committing a field without changing it leaves the record alone, so the object keeps
            // its preset name instead of turning into a custom one.
            if (readEdit(&edited.infill, &edited.outline) && edited != *own) {
                edited.name = customPresetName;
                object->setPlotProperties(edited);
            }
        }
        for (int index : layers) {
            const CutLayer *layer = m_scene->cutLayer(index);
            if (!layer)
                continue;
            CutLayer edited = *layer;
            // An unchanged layer gets no command, which keeps empty steps off the undo stack.
            if (!readEdit(&edited.infill, &edited.outline)
                || (edited.infill == layer->infill && edited.outline == layer->outline))
                continue;
            rememberOriginName(*layer, edited);
            // The values no longer match the preset, so the label goes, but the origin stays. A
            // layer named Oak after preset Oak keeps Oak as its origin here, and deleting that
            // preset later can still clear the name.
            edited.appliedPresetName.clear();
            m_scene->undoStack()->push(
                new UpdateCutLayerCommand(m_scene, index, edited, tr("Edit Layer Settings"), false));
        }
        // Nothing in scope: the edit changes the program-wide defaults.
        if (objects.isEmpty() && layers.isEmpty())
            readEdit(&defaultPlotProperties->infill, &defaultPlotProperties->outline);
    }
    m_page->showError(QString());

    // A preset name the user is typing survives the reload.
    const FlagScope keepName(m_keepPresetName, typedName);
    // This must run after the m_applying scope has closed, or it would return without reloading,
    // and while keepName is alive, since loadIntoPage passes that flag on to the page.
    refreshFromSelection();
}

void SettingsPanelController::onPresetSelected(PlotProperties *plotProps)
{
    if (!plotProps || !m_page)
        return;
    // The row may replace or free its record later: work on a copy.
    const PlotProperties preset = *plotProps;
    // The preset goes through the page's controls before anything is written, so the page can tell
    // whether all its values are usable.
    loadIntoPage(&preset);
    // An unusable preset changes neither objects nor layers. The refresh puts the values in scope
    // back on the page, and the error is set after it.
    if (!m_page->allValuesResolved()) {
        refreshFromSelection();
        m_page->showError(tr("This preset contains invalid or mixed settings."));
        return;
    }

    const QList<HV_PlotObject *> objects = selectedPlotObjects();
    const QList<int> layers = layersInScope(objects);
    {
        const FlagScope applying(m_applying, true);
        for (HV_PlotObject *object : objects) {
            if (object->paletteIndex < 0)
                object->setPlotProperties(preset);
        }
        for (int index : layers) {
            const CutLayer *layer = m_scene ? m_scene->cutLayer(index) : nullptr;
            if (!layer)
                continue;
            CutLayer applied = *layer;
            applied.infill = preset.infill;
            applied.outline = preset.outline;
            rememberOriginName(*layer, applied);
            // The name stays tied to its origin only while the two are equal. A layer named Oak
            // after preset Oak stays tied when Pine is applied, while one the user called Frame is
            // marked detached, so that deleting a preset leaves its name alone.
            if (applied.originPresetName.isEmpty() || layer->name != applied.originPresetName) {
                applied.originPresetName.clear();
                applied.nameDetached = true;
            }
            applied.appliedPresetName = preset.name;
            // Applying the same preset again changes none of these fields and so adds no undo
            // step.
            if (applied.infill != layer->infill || applied.outline != layer->outline
                || applied.appliedPresetName != layer->appliedPresetName
                || applied.nameDetached != layer->nameDetached
                || applied.originPresetName != layer->originPresetName)
                m_scene->undoStack()->push(
                    new UpdateCutLayerCommand(m_scene, index, applied, tr("Apply Preset to Layer"), false));
        }
    }
    m_page->showError(QString());
    // With an empty scope a refresh would put the defaults back over the chosen preset, so the
    // preset itself is loaded again.
    if (objects.isEmpty() && layers.isEmpty())
        loadIntoPage(&preset);
    else
        refreshFromSelection();
}

void SettingsPanelController::onSaveRequested()
{
    if (!m_page)
        return;
    PropertiesFileRow *row = m_page->presetRow();
    // The name is taken before the pending edits are committed, as a commit can end in a reload
    // that changes the row.
    const QString name = row->currentText().trimmed();
    const bool unnamed = name.isEmpty() || name == customPresetName;
    // An empty or custom name passes this test on purpose; the user is asked for a proper one
    // further down, once the edits are committed and the values are known to be complete.
    if (!unnamed && !PropertiesFileRow::isValidPresetName(name)) {
        row->focusNameEditor();
        m_page->showError(tr("Use a preset name without path separators or reserved characters."));
        return;
    }
    if (!m_page->commitPendingEdits())
        return;
    if (!m_page->allValuesResolved()) {
        // Puts back the name the user typed, which the commit above may have replaced.
        row->setCurrentPresetName(name, false);
        m_page->showError(tr("Choose one set of settings or resolve all mixed values before saving."));
        return;
    }
    if (unnamed) {
        row->focusNameEditor();
        m_page->showInfo(tr("Type a name in Properties, then click Save."));
        return;
    }

    const PlotProperties record{name, m_page->infillValues(), m_page->outlineValues()};
    QString error;
    PlotProperties *saved = row->savePreset(record, &error);
    row->setCurrentPresetName(name, false);
    if (!saved) {
        m_page->showError(error);
        return;
    }
    // The saved preset is applied like one picked from the list, so the layers in scope take its
    // name as their label. That call sets the page's message too, so the success text has to
    // follow it.
    onPresetSelected(saved);
    m_page->showSuccess(tr("Saved preset '%1'.").arg(name));
}

void SettingsPanelController::onDeleteRequested()
{
    if (!m_page)
        return;
    PropertiesFileRow *row = m_page->presetRow();
    const QString name = row->currentText().trimmed();
    if (!m_page->commitPendingEdits())
        return;
    QString error;
    if (!row->deletePreset(name, &error)) {
        // A deletion that fails without an error text ends quietly, with no message and no change
        // to the layers.
        if (!error.isEmpty())
            m_page->showError(error);
        return;
    }

    if (m_scene) {
        const FlagScope applying(m_applying, true);
        // All label changes hang under this one parent command, so a single undo brings back every
        // label the deletion cleared.
        auto *clearLabels = new QUndoCommand(tr("Clear deleted preset labels"));
        const QList<CutLayer *> layers = m_scene->cutLayers();
        for (const CutLayer *layer : layers) {
            // A name is cleared only if it came from this preset: it must still equal the preset's
            // name, not be detached, and have the preset as its origin or, lacking an origin, as
            // its current label.
            const bool clearName = !layer->nameDetached && layer->name == name
                                   && (layer->originPresetName == name
                                       || (layer->originPresetName.isEmpty() && layer->appliedPresetName == name));
            if (!clearName && layer->appliedPresetName != name)
                continue;
            // Label and name are cleared independently. A layer called Frame with label Oak loses
            // only the label when Oak is deleted; one named after Oak but now labelled Pine loses
            // the name and keeps Pine.
            CutLayer cleared = *layer;
            if (cleared.appliedPresetName == name)
                cleared.appliedPresetName.clear();
            if (clearName) {
                cleared.name.clear();
                cleared.originPresetName.clear();
            }
            // The parent passed as the last argument owns the new command, which is why the
            // pointer is not kept.
            new UpdateCutLayerCommand(m_scene, layer->paletteIndex, cleared, tr("Clear deleted preset label"), false,
                                      clearLabels);
        }
        // A parent without children would be an undo step that does nothing. The stack owns what
        // is pushed, so only the unused parent is deleted here.
        if (clearLabels->childCount() > 0)
            m_scene->undoStack()->push(clearLabels);
        else
            delete clearLabels;
    }
    refreshFromSelection();
    m_page->showSuccess(tr("Deleted preset '%1'. Layer settings were kept.").arg(name));
}
