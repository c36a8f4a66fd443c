// The recorder's pieces shared by its entry points: the state comments and the state
// records written through the form's cache, and the shapes of Form_Output.
#pragma once

#include "overlay/ovlform/formobject.h"

// Comments of the call's state, written when it differs from the cache (which they leave
// as it is); the font comment updates the cache.
void PenComment(OVLFORM* f, const PEN16* pen);
void BrushComment(OVLFORM* f, const BRUSH16* brush);
void DrawModeComment(OVLFORM* f, const DRAWMODE16* drawMode);
void FontComment(OVLFORM* f, const void* font);

// EMF state records, written when the state differs from the cache, which they update. A
// missing object compares as all zero; a missing pen or brush selects the stock null one.
void PenState(OVLFORM* f, const PEN16* pen);
void BrushState(OVLFORM* f, const BRUSH16* brush, const DRAWMODE16* drawMode);
void DrawModeState(OVLFORM* f, const DRAWMODE16* drawMode);
void ClipState(OVLFORM* f, const RECT16* clip);
// Clipping reset when a clip was set.
void ClipReset(OVLFORM* f);

// A blit without a picture: a rectangle (Form_Output style 6) with no pen.
void RecordRectangle(OVLFORM* f, const RECTL& box, const BRUSH16* brush, const DRAWMODE16* drawMode,
                     const RECT16* clip);

// The picture of a DIB (header and colour table at info, bits), reduced to a palette DIB
// when it is 24-bit uncompressed with at most 256 colours.
void RecordPicture(OVLFORM* f, const EMFBLIT& blit, const BYTE* info, const BYTE* bits);

// The form being created behind a handle; NULL for none or an opened form.
OVLFORM* RecordingForm(HFORM h);
