#pragma once

#include <cstdint>

namespace Ovl::Scenes
{
	class CloudSet;
	class LightSet;
	struct ParticipatingMedium;

	namespace Component
	{
		class Camera;
	}
}

namespace Ovl::Graphics
{
	/** @brief The post-processing chain's needs as configured (the renderer also writes them before it rebuilds its scene target). */
	struct PostProcessRequirements
	{
		bool hdr{false};
		bool depth{false};
		bool normals{false};
		bool materialProperties{false};
		bool albedo{false};
		bool velocity{false};
	};

	/** @brief What a chain run reads of the scene, besides the stack. */
	struct PostProcessSceneInputs
	{
		const Scenes::LightSet * lightSet{nullptr};
		const Scenes::Component::Camera * camera{nullptr};
		float backgroundLuminance{0.0F};
		float ambientIlluminance{0.0F};
		const Scenes::ParticipatingMedium * participatingMedium{nullptr};
		/** @brief Null when the scene has no clouds. */
		const Scenes::CloudSet * cloudSet{nullptr};
		/** @brief The scene's render-state slot the frame reads. */
		uint32_t renderStateIndex{0};
	};
}
