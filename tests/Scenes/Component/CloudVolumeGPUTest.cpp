/*
 * Creates a real cloud shape on a windowless renderer, links a cloud using it to a scene and runs
 * one logic cycle. It then checks that the missing bindless table costs the cloud only its shape
 * slot, not its place in the cloud set or its published state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Audio/Manager.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CloudShapeResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Scenes::Component
{
	/*
	 * On lavapipe, which lacks descriptor indexing: a cloud whose shape is on the GPU still gets no bindless slot, the
	 * scene tells it once, and the cloud's look and box are published as on any device.
	 */
	TEST(CloudVolumeGPU, OnLavapipeTheShapeIsOnTheGPUButTheSlotStaysUnset)
	{
		Tests::TraceCapture traces;
		Tests::RendererHarness harness{{"--window-less"}};
		ASSERT_TRUE(harness.start());
		// The rest of the test depends on this: with a usable table the cloud could receive a
		// slot.
		ASSERT_FALSE(harness.renderer().bindlessTextureManager().usable()) << "lavapipe has no descriptor indexing";

		Graphics::CloudShapeResource::Parameters parameters;
		parameters.resolution = Graphics::CloudShapeResource::MinResolution;
		parameters.puffCount = 4;
		// The resource name is derived from the same parameters that load() receives below.
		const auto shape = std::make_shared< Graphics::CloudShapeResource >(harness.resources(), Graphics::CloudShapeResource::resourceName(parameters));
		ASSERT_TRUE(shape->load(parameters));
		ASSERT_TRUE(shape->createOnHardware(harness.renderer()));
		ASSERT_TRUE(shape->isCreated());

		Audio::Manager audio;
		// Held in an optional so that reset() can end the scene at a chosen point, before the
		// shape leaves the GPU.
		std::optional< Scene > scene;
		scene.emplace(harness.renderer(), audio, "Weather", 100.0F);
		const auto node = scene->root()->createChild("Sky");
		const auto cloud = std::make_shared< CloudVolume >("Cumulus", *node, shape, CloudVolume::Vector3{40.0F, 10.0F, 30.0F});
		ASSERT_TRUE(node->linkComponent(cloud));
		cloud->processLogics(*scene);

		// The cloud joins the set even without a slot; 0xFFFFFFFF is the unset slot value.
		EXPECT_EQ(scene->cloudSet().volumeCount(), 1U);
		EXPECT_EQ(cloud->shapeSlot(), 0xFFFFFFFFU);
		EXPECT_TRUE(scene->bindlessTextureSet().snapshot().textures3D.empty());
		// Linking and the logic cycle together must give exactly one warning.
		EXPECT_EQ(traces.count(Base::Severity::Warning, "CloudVolume", "The bindless texture table is not available on this device: the cloud shapes get no slot, cloud volumes are not drawn (cloud 'Cumulus' first)."), 1U);

		cloud->publishStateForRendering(0);
		EXPECT_EQ(cloud->lookForRendering(0), CloudVolume::Look{});
		EXPECT_EQ(cloud->halfExtentsForRendering(0), (CloudVolume::Vector3{40.0F, 10.0F, 30.0F}));

		// The scene goes first, then the shape's GPU objects, while the harness and its renderer
		// are still alive.
		scene.reset();
		shape->destroyFromHardware();
	}
}
