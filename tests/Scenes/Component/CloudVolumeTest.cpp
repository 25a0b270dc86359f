#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/CloudShapeResource.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/RenderStateSlotCount.hpp"
#include "Scenes/Scene.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"

using namespace Ovl;
using Scenes::Component::CloudVolume;
using Look = CloudVolume::Look;
using Vector3f = CloudVolume::Vector3;

namespace
{
	constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
	constexpr float Infinity{std::numeric_limits< float >::infinity()};

	/* What a refused value leaves behind: the trace under the component's type, "CloudVolume". */
	[[nodiscard]]
	std::string
	refusal (const std::string & setter)
	{
		return "Component 'Cumulus': " + setter + "() refused a non-finite value (NaN or infinity), the previous one is kept.";
	}

	/* A cloud "Cumulus" of 300 × 100 × 500 half extents on the node "Sky" of a scene that draws nothing (no bindless table). */
	class CloudVolumeTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				m_node = m_scene.root()->createChild("Sky");
				ASSERT_NE(m_node, nullptr);
				m_cloud = std::make_shared< CloudVolume >("Cumulus", *m_node, nullptr, Vector3f{300.0F, 100.0F, 500.0F});
			}

			Tests::TraceCapture m_traces;
			Scenes::Scene m_scene{Tests::makeScene("Weather", 100.0F)};
			std::shared_ptr< Scenes::Node > m_node;
			std::shared_ptr< CloudVolume > m_cloud;
	};
}

/* A new cloud has the look the console texts name as defaults, its box, no shape slot, and publishes them as they are. */
TEST_F(CloudVolumeTest, ANewCloudHasTheDefaultLook)
{
	const Look look = m_cloud->look();
	EXPECT_EQ(look.opticalThickness, 30.0F);
	EXPECT_EQ(look.erosion, 0.55F);
	EXPECT_EQ(look.detailFrequency, 4.0F);
	EXPECT_EQ(look.boilingSpeed, 0.04F);
	EXPECT_EQ(look.skyTint, 0.0F);
	EXPECT_EQ(look.scatteringAlbedo, (Base::PixelFactory::Color< float >{1.0F, 1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(look, Look{});

	EXPECT_EQ(m_cloud->halfExtents(), (Vector3f{300.0F, 100.0F, 500.0F}));
	EXPECT_EQ(m_cloud->shapeSlot(), 0xFFFFFFFFU);
	EXPECT_STREQ(m_cloud->getComponentType(), "CloudVolume");

	/* Before any publication the slots hold the same: a renderer reading early sees the cloud as made. */
	for ( uint32_t slot = 0; slot < Scenes::RenderStateSlotCount; ++slot )
	{
		EXPECT_EQ(m_cloud->lookForRendering(slot), Look{});
		EXPECT_EQ(m_cloud->halfExtentsForRendering(slot), (Vector3f{300.0F, 100.0F, 500.0F}));
	}
}

/* Each slot keeps what was published into it; a change shows from the next publication only. */
TEST_F(CloudVolumeTest, TheLookAndTheBoxArePublishedPerSlot)
{
	Look thin;
	thin.opticalThickness = 10.0F;
	thin.skyTint = 0.5F;
	thin.scatteringAlbedo = {0.9F, 0.8F, 0.7F, 1.0F};

	Look dark = thin;
	dark.opticalThickness = 80.0F;
	dark.erosion = 0.2F;

	m_cloud->setLook(thin);
	m_cloud->publishStateForRendering(0);
	m_cloud->setLook(dark);
	m_cloud->setHalfExtents({50.0F, 20.0F, 40.0F});
	EXPECT_EQ(m_cloud->lookForRendering(1), Look{}) << "not published yet";
	m_cloud->publishStateForRendering(1);

	const struct
	{
		Look look;
		Vector3f halfExtents;
	} expected[Scenes::RenderStateSlotCount]{
		{thin, {300.0F, 100.0F, 500.0F}},
		{dark, {50.0F, 20.0F, 40.0F}},
		{Look{}, {300.0F, 100.0F, 500.0F}}};

	for ( uint32_t slot = 0; slot < Scenes::RenderStateSlotCount; ++slot )
	{
		EXPECT_EQ(m_cloud->lookForRendering(slot), expected[slot].look) << "slot " << slot;
		EXPECT_EQ(m_cloud->halfExtentsForRendering(slot), expected[slot].halfExtents) << "slot " << slot;
	}

	EXPECT_EQ(m_cloud->look(), dark);
}

/* A NaN or an infinity anywhere in a look or a box refuses the whole value, with the component's trace. */
TEST_F(CloudVolumeTest, NonFiniteValuesAreRefusedWithTheTrace)
{
	Look kept;
	kept.erosion = 0.3F;
	m_cloud->setLook(kept);

	const std::vector< std::pair< const char *, std::function< void (Look &, float) > > > fields{
		{"opticalThickness", [] (Look & look, float value) { look.opticalThickness = value; }},
		{"erosion", [] (Look & look, float value) { look.erosion = value; }},
		{"detailFrequency", [] (Look & look, float value) { look.detailFrequency = value; }},
		{"boilingSpeed", [] (Look & look, float value) { look.boilingSpeed = value; }},
		{"skyTint", [] (Look & look, float value) { look.skyTint = value; }},
	};
	size_t refusals = 0;

	for ( const auto & [field, assign] : fields )
	{
		for ( const float value : {NaN, Infinity, -Infinity} )
		{
			Look bad = kept;
			bad.opticalThickness = 12.0F;
			assign(bad, value);
			m_cloud->setLook(bad);
			++refusals;

			EXPECT_EQ(m_cloud->look(), kept) << field << " = " << value;
		}
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Error, "CloudVolume", refusal("setLook")), refusals);

	for ( size_t axis = 0; axis < 3; ++axis )
	{
		Vector3f bad{1.0F, 2.0F, 3.0F};
		bad[axis] = axis == 1 ? Infinity : NaN;
		m_cloud->setHalfExtents(bad);
		EXPECT_EQ(m_cloud->halfExtents(), (Vector3f{300.0F, 100.0F, 500.0F})) << "axis " << axis;
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Error, "CloudVolume", refusal("setHalfExtents")), 3U);

	/* Nothing refused reaches the slots. */
	m_cloud->publishStateForRendering(2);
	EXPECT_EQ(m_cloud->lookForRendering(2), kept);
	EXPECT_EQ(m_cloud->halfExtentsForRendering(2), (Vector3f{300.0F, 100.0F, 500.0F}));

	/* A cloud made with a NaN box keeps the unit box, told the same way. */
	const CloudVolume unbounded{"Cumulus", *m_node, nullptr, {NaN, 1.0F, 1.0F}};
	EXPECT_EQ(unbounded.halfExtents(), (Vector3f{1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(unbounded.halfExtentsForRendering(0), (Vector3f{1.0F, 1.0F, 1.0F}));
	EXPECT_EQ(m_traces.count(Base::Severity::Error, "CloudVolume", refusal("setHalfExtents")), 4U);
}

/* The slots are three: a fourth is a contract violation. */
TEST_F(CloudVolumeTest, SlotsPastTheThreeAbort)
{
	EXPECT_DEATH(m_cloud->publishStateForRendering(Scenes::RenderStateSlotCount), "three render-state slots");
	EXPECT_DEATH(static_cast< void >(m_cloud->lookForRendering(Scenes::RenderStateSlotCount)), "three render-state slots");
	EXPECT_DEATH(static_cast< void >(m_cloud->halfExtentsForRendering(Scenes::RenderStateSlotCount)), "three render-state slots");
}

/* The entity's notifications keep the scene's cloud set in step with the clouds its entities carry. */
TEST_F(CloudVolumeTest, TheSceneCloudSetFollowsTheEntities)
{
	auto & cloudSet = m_scene.cloudSet();
	ASSERT_TRUE(cloudSet.empty());

	ASSERT_TRUE(m_node->linkComponent(m_cloud));
	const auto other = m_scene.root()->createChild("Horizon");
	const auto stratus = std::make_shared< CloudVolume >("Stratus", *other, nullptr, Vector3f{800.0F, 30.0F, 800.0F});
	ASSERT_TRUE(other->linkComponent(stratus));

	const auto volumes = [&cloudSet] {
		const std::lock_guard< std::mutex > lock{cloudSet.mutex()};

		return cloudSet.volumes();
	};

	EXPECT_EQ(cloudSet.volumeCount(), 2U);
	EXPECT_EQ(volumes(), (std::vector< std::shared_ptr< CloudVolume > >{m_cloud, stratus}));

	/* Adding a held volume again keeps one entry. */
	cloudSet.add(m_scene, m_cloud);
	EXPECT_EQ(cloudSet.volumeCount(), 2U);

	ASSERT_TRUE(m_node->removeComponent("Cumulus"));
	EXPECT_EQ(volumes(), (std::vector< std::shared_ptr< CloudVolume > >{stratus}));

	/* A node taken out of the scene takes its clouds along. */
	ASSERT_TRUE(m_scene.root()->destroyChild("Horizon"));
	EXPECT_TRUE(cloudSet.empty());
	EXPECT_TRUE(volumes().empty());
}

/*
 * Without the bindless table (this scene's renderer has none, as lavapipe has none) no cloud gets a shape slot, at
 * joining or at any later cycle, and the scene says so once; look and box are published all the same.
 */
TEST_F(CloudVolumeTest, WithoutTheBindlessTableTheSlotStaysUnsetAndIsToldOnce)
{
	const std::string notice{"The bindless texture table is not available on this device: the cloud shapes get no slot, cloud volumes are not drawn (cloud 'Cumulus' first)."};
	const auto shaped = [this] (const char * name) {
		auto shape = std::make_shared< Graphics::CloudShapeResource >(Tests::sceneServices().harness.resources(), std::string{"CloudShape+"} + name);

		return std::make_shared< CloudVolume >(name, *m_node, shape, Vector3f{10.0F, 5.0F, 8.0F});
	};

	const auto cumulus = shaped("Cumulus");
	const auto congestus = shaped("Congestus");
	ASSERT_TRUE(m_node->linkComponent(cumulus));
	ASSERT_TRUE(m_node->linkComponent(congestus));

	for ( int cycle = 0; cycle < 3; ++cycle )
	{
		cumulus->processLogics(m_scene);
		congestus->processLogics(m_scene);
	}

	EXPECT_EQ(cumulus->shapeSlot(), CloudVolume::NoShapeSlot);
	EXPECT_EQ(congestus->shapeSlot(), CloudVolume::NoShapeSlot);
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, "CloudVolume", notice), 1U);
	EXPECT_TRUE(m_scene.bindlessTextureSet().snapshot().textures3D.empty());

	Look look;
	look.boilingSpeed = 0.5F;
	cumulus->setLook(look);
	cumulus->publishStateForRendering(1);
	EXPECT_EQ(cumulus->lookForRendering(1), look);
	EXPECT_EQ(cumulus->halfExtentsForRendering(1), (Vector3f{10.0F, 5.0F, 8.0F}));
}
