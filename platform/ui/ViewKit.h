#pragma once

// The whole view kit: its views, one family per header, and the hosting view.
#include "platform/ui/CanvasView.h"
#include "platform/ui/Event.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/GeometryReader.h"
#include "platform/ui/GlassEffectView.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/PositionViews.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ShapeView.h"
#include "platform/ui/SpacerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/SymbolView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
