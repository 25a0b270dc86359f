#pragma once

#include <memory>

#include "Tessaline/Generator/SceneRendering.hpp"

/* The scenes of the scene-program tests, made in a unit of their own: the scene's physics records and the material
 * doubles' surface records are not to be seen by one unit together. */

namespace Ovl::Graphics
{
	class Renderer;
}

namespace Ovl::Scenes
{
	class Scene;
}

namespace Ovl::Vulkan
{
	class DescriptorSet;
}

namespace Ovl::Tests
{
	/** @brief What the scene of a scene program offers its programs. */
	struct SceneOptions
	{
		/** @brief The scene is lit (its light set enabled). */
		bool lighting{true};
		/** @brief The programs see the scene's per-frame instance-transform buffers. */
		bool instanceTransforms{true};
	};

	/** @brief A scene and what its programs read of it. */
	struct ProgramScene
	{
		std::shared_ptr< Scenes::Scene > scene;
		Tessaline::Generator::SceneData data;
	};

	/** @brief A scene over the renderer with the options; no scene, with a test failure, when its buffers cannot be made. */
	[[nodiscard]]
	ProgramScene makeProgramScene (Graphics::Renderer & renderer, const SceneOptions & options);

	/** @brief Stages one instance of identity matrices in frame 0 and uploads it; the frame's set, null (with a test failure) when it fails. */
	[[nodiscard]]
	const Vulkan::DescriptorSet * stageIdentityInstance (Scenes::Scene & scene);
}
