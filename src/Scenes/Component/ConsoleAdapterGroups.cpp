#include "ConsoleAdapterGroups.hpp"

#include "BeamConsoleAdapter.hpp"
#include "CameraConsoleAdapter.hpp"
#include "LightConsoleAdapters.hpp"
#include "NodeAnimationConsoleAdapter.hpp"
#include "ParticlesEmitterConsoleAdapter.hpp"
#include "PathConsoleAdapter.hpp"
#include "PhysicsConsoleAdapters.hpp"
#include "SoundEmitterConsoleAdapter.hpp"
#include "VisualConsoleAdapters.hpp"

namespace Ovl::Scenes::Component
{
	using Adapters = std::vector< std::unique_ptr< Console::ControllableTrait > >;

	void
	appendLightConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makePointLightConsoleAdapter(access));
		adapters.push_back(makeSpotLightConsoleAdapter(access));
		adapters.push_back(makeDirectionalLightConsoleAdapter(access));
		adapters.push_back(makeLineLightConsoleAdapter(access));
	}

	void
	appendCameraConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeCameraConsoleAdapter(access));
	}

	void
	appendAnimationConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeNodeAnimationConsoleAdapter(access));
		adapters.push_back(makeParticlesEmitterConsoleAdapter(access));
	}

	void
	appendPhysicsConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeDirectionalPushModifierConsoleAdapter(access));
		adapters.push_back(makeSphericalPushModifierConsoleAdapter(access));
		adapters.push_back(makeWeightConsoleAdapter(access));
	}

	void
	appendAudioConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeSoundEmitterConsoleAdapter(access));
	}

	void
	appendVisualConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeVisualConsoleAdapter(access));
		adapters.push_back(makeMultipleVisualsConsoleAdapter(access));
	}

	void
	appendBeamConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makeBeamConsoleAdapter(access));
	}

	void
	appendPathConsoleAdapters (const ActiveSceneAccess & access, Adapters & adapters)
	{
		adapters.push_back(makePathConsoleAdapter(access));
	}
}
