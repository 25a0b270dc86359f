/*
 * Makes a scene over a renderer for the scene-program tests and uploads one identity instance for
 * those that draw, adding a test failure and returning nothing usable when the buffers are not
 * there.
 */
#include "SceneRenderingScenes.hpp"

#include <gtest/gtest.h>

#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Tests
{
	ProgramScene
	makeProgramScene (Graphics::Renderer & renderer, const SceneOptions & options)
	{
		auto scene = std::make_shared< Scenes::Scene >(renderer, sceneServices().audio, "SceneRenderingTest", 1000.0F);
		scene->lightSet().enable(options.lighting);

		/* A scene over a started renderer makes its buffers at once; the programs are shown them only when asked. */
		if ( options.instanceTransforms && scene->instanceTransforms().frameCount() == 0 )
		{
			ADD_FAILURE() << "the scene's instance-transform buffers were not made";

			return {};
		}

		// The data holds plain pointers into the scene, so it is returned with the scene's owner
		// and is valid only while that owner is kept.
		return {scene, {&scene->lightSet(), options.instanceTransforms ? &scene->instanceTransforms() : nullptr}};
	}

	const Vulkan::DescriptorSet *
	stageIdentityInstance (Scenes::Scene & scene)
	{
		auto & transforms = scene.instanceTransforms();
		// Frame 0 is begun, staged and uploaded in that order, and its own set is returned.
		transforms.beginFrame(0);
		static_cast< void >(transforms.stageEntry(Scenes::SceneInstanceTransforms::Matrix4::identity(), Scenes::SceneInstanceTransforms::Matrix4::identity()));

		if ( !transforms.updateVideoMemory() || transforms.descriptorSet(0) == nullptr )
		{
			ADD_FAILURE() << "the identity instance was not uploaded";

			return nullptr;
		}

		return transforms.descriptorSet(0);
	}
}
