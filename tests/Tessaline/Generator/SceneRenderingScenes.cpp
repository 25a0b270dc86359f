#include "SceneRenderingScenes.hpp"

#include <gtest/gtest.h>

#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Tests
{
	ProgramScene
	makeProgramScene (Graphics::Renderer & renderer, const SceneOptions & options)
	{
		auto scene = std::make_shared< Scenes::Scene >(renderer, sceneServices().audio, "SceneRenderingTest", 1000.0F);
		scene->lightSet().enable(options.lighting);

		if ( options.instanceTransforms && !scene->instanceTransforms().initializePerFrameBuffers(renderer) )
		{
			ADD_FAILURE() << "the scene's instance-transform buffers were not made";

			return {};
		}

		return {scene, {&scene->lightSet(), &scene->instanceTransforms()}};
	}
}
