#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/Renderer.hpp"
#include "Input/Manager.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Scenes/Component/LineLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

/* The ray-tracing light list of a lit scene over a started window-less renderer (lavapipe, validation on): the records
 * each frame writes into its buffer, read back through a mapping, against a selection made here on the CPU. */

using namespace Ovl;
using Scenes::LightSet;
using Scenes::Component::AbstractLightEmitter;
using Scenes::Component::DirectionalLight;
using Scenes::Component::LineLight;
using Scenes::Component::PointLight;
using Scenes::Component::SpotLight;
using Vector3 = Base::Math::Vector< 3, float >;
using Record = LightSet::RTLightRecord;

namespace
{
	constexpr uint32_t Slot{1};

	constexpr float DirectionalType{0.0F};
	constexpr float PointType{1.0F};
	constexpr float SpotType{2.0F};
	constexpr float SegmentType{3.0F};

	class LightSetRTLightListTest : public testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start());

				m_harness.renderer().createDefaultResources(m_harness.resources());
				m_input = std::make_unique< Input::Manager >(m_harness.platform().primaryServices(), m_harness.platform().window());
				m_scene = std::make_unique< Scenes::Scene >(m_harness.renderer(), m_audio, "Traced", 100.0F);
				m_scene->lightSet().enable(true);
				ASSERT_TRUE(m_scene->enable(*m_input, m_harness.platform().settings()));
				ASSERT_GE(m_harness.renderer().framesInFlight(), 1U);
				ASSERT_NE(lights().RTLightBuffer(0), nullptr);
			}

			void
			TearDown () override
			{
				m_lights.clear();
				m_scene.reset();
				m_input.reset();
				m_harness.renderer().deferredDestructor().flush();
				m_harness.renderer().clearDefaultResources();
			}

			[[nodiscard]]
			LightSet & lights () noexcept { return m_scene->lightSet(); }

			/** @brief A light of its own node standing at a place; kept until the test ends. */
			template< typename light_t, typename... arguments_t >
			std::shared_ptr< light_t >
			lightAt (const Vector3 & position, arguments_t... arguments)
			{
				const auto name = "L" + std::to_string(m_lights.size());
				const auto node = m_scene->root()->createChild(name, Base::Math::CartesianFrame< float >{position}, 0);
				auto light = node->componentBuilder< light_t >(name).build(arguments...);

				if ( light != nullptr )
				{
					m_lights.push_back(light);
				}

				return light;
			}

			/** @brief Every light publishes into the slot, as the logic cycle's hand-off does. */
			void
			publish () const
			{
				for ( const auto & light : m_lights )
				{
					light->publishStateForRendering(Slot);
				}
			}

			/** @brief The frame's whole buffer as records. */
			[[nodiscard]]
			std::vector< Record >
			readBuffer (uint32_t frame) const
			{
				const auto * buffer = m_scene->lightSet().RTLightBuffer(frame);

				if ( buffer == nullptr )
				{
					return {};
				}

				const auto * memory = buffer->mapMemory(0, buffer->bytes());

				if ( memory == nullptr )
				{
					return {};
				}

				std::vector< Record > records(LightSet::MaxRTLights);
				std::memcpy(records.data(), memory, LightSet::RTLightBufferBytes);
				buffer->unmapMemory(0, buffer->bytes());

				return records;
			}

			/** @brief Publishes, writes the frame's list and reads back its first RTLightCount() records. */
			[[nodiscard]]
			std::vector< Record >
			writeAndRead (const std::optional< Vector3 > & camera, uint32_t frame = 0)
			{
				this->publish();

				if ( !lights().updateVideoMemory(Slot, frame, camera) )
				{
					ADD_FAILURE() << "updateVideoMemory failed";

					return {};
				}

				auto records = this->readBuffer(frame);
				records.resize(std::min< size_t >(records.size(), lights().RTLightCount()));

				return records;
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_harness{{"--window-less"}};
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::vector< std::shared_ptr< AbstractLightEmitter > > m_lights;
	};

	[[nodiscard]]
	Vector3
	positionOf (const Record & record) noexcept
	{
		return {record.positionRadius[0], record.positionRadius[1], record.positionRadius[2]};
	}

	/** @brief The published record of a light, as its uniform block holds it. */
	template< typename record_t >
	[[nodiscard]]
	record_t
	publishedOf (const AbstractLightEmitter & light)
	{
		record_t record{};
		EXPECT_TRUE(light.writeUniformBlock(Slot, std::as_writable_bytes(std::span{&record, 1})));

		return record;
	}

	/**
	 * @brief The reference selection: the indices of the room nearest candidates (ties by walk index), in walk order.
	 * A stable sort by distance keeps the walk order among equals.
	 */
	[[nodiscard]]
	std::vector< size_t >
	nearestInWalkOrder (const std::vector< float > & distances, size_t room)
	{
		std::vector< size_t > indices(distances.size());
		std::iota(indices.begin(), indices.end(), 0U);
		std::stable_sort(indices.begin(), indices.end(), [&distances] (size_t lhs, size_t rhs) { return distances[lhs] < distances[rhs]; });
		indices.resize(std::min(room, indices.size()));
		std::sort(indices.begin(), indices.end());

		return indices;
	}

	/** @brief The point lights of the set in its walk order. */
	[[nodiscard]]
	std::vector< std::shared_ptr< PointLight > >
	walkOf (const LightSet & lightSet)
	{
		const std::lock_guard< std::mutex > lock{lightSet.mutex()};

		return {lightSet.pointLights().begin(), lightSet.pointLights().end()};
	}
}

TEST_F(LightSetRTLightListTest, EachLightTypeWritesItsRecordWithTheDirectionalLightsFirstAndNothingForADisabledLight)
{
	/* Added point first so that the directional records come first by the rule, not by the order of addition. */
	const auto bulb = this->lightAt< PointLight >({1.0F, 2.0F, 3.0F});
	const auto off = this->lightAt< PointLight >({50.0F, 0.0F, 0.0F});
	const auto spot = this->lightAt< SpotLight >({-4.0F, 5.0F, 6.0F});
	const auto tube = this->lightAt< LineLight >({0.0F, 0.0F, 0.0F});
	const auto sun = this->lightAt< DirectionalLight >({0.0F, 10.0F, 0.0F});
	const auto moon = this->lightAt< DirectionalLight >({0.0F, -10.0F, 0.0F});
	/* A spot light with a shadow map casts shadows: its record carries the flag. */
	const auto shadowed = this->lightAt< SpotLight >({3.0F, 3.0F, 3.0F}, 256U);
	ASSERT_TRUE(bulb && off && spot && tube && sun && moon && shadowed);
	ASSERT_NE(shadowed->shadowMap(), nullptr);
	ASSERT_TRUE(shadowed->enableShadowCasting(true));

	bulb->setColor(1.0F, 0.5F, 0.25F);
	bulb->setIntensity(150.0F);
	bulb->setRadius(12.0F);
	off->enable(false);
	moon->enable(false);
	spot->setIntensity(300.0F);
	spot->setRadius(20.0F);
	spot->setConeAngles(20.0F, 30.0F);
	sun->setIntensity(80000.0F);
	tube->setIntensity(2500.0F);
	tube->setRadius(7.0F);
	tube->setTubeRadius(0.05F);
	const std::array< LineLight::Point, 3 > points{{{0.0F, 1.0F, 0.0F}, {1.0F, 1.0F, 0.0F}, {2.0F, 3.0F, 0.0F}}};
	tube->setPolyline(points);

	const auto records = this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F});

	/* The sun, then the bulb, the spots and the tube's two segments; neither the moon nor the switched-off bulb. The
	 * two spots stand in the walk's order of their set. */
	ASSERT_EQ(records.size(), 6U);

	bool plainSpotFirst = false;

	{
		const std::lock_guard< std::mutex > lock{lights().mutex()};
		plainSpotFirst = *lights().spotLights().begin() == spot;
	}

	const auto & spotRecord = records[plainSpotFirst ? 2 : 3];
	const auto & shadowedRecord = records[plainSpotFirst ? 3 : 2];

	{
		SCOPED_TRACE("directional");
		const auto & record = records[0];
		const auto direction = sun->directionForRendering(Slot);
		const auto color = sun->colorForRendering(Slot);
		EXPECT_EQ(record.colorIntensity, (std::array< float, 4 >{color[0], color[1], color[2], 80000.0F}));
		EXPECT_EQ(record.positionRadius, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F}));
		EXPECT_EQ(record.directionType, (std::array< float, 4 >{direction[0], direction[1], direction[2], DirectionalType}));
		EXPECT_EQ(record.parameters, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F}));
		/* Its direction is its own, not the zero vector of a positioned light. */
		EXPECT_NEAR(std::hypot(direction[0], direction[1], direction[2]), 1.0F, 1e-5F);
	}

	{
		SCOPED_TRACE("point");
		const auto & record = records[1];
		const auto published = publishedOf< Scenes::Component::PointLightRecord >(*bulb);
		EXPECT_EQ(record.colorIntensity, (std::array< float, 4 >{published.color[0], published.color[1], published.color[2], 150.0F}));
		EXPECT_EQ(record.positionRadius, (std::array< float, 4 >{1.0F, 2.0F, 3.0F, 12.0F}));
		EXPECT_EQ(record.directionType, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, PointType}));
		EXPECT_EQ(record.parameters, (std::array< float, 4 >{0.0F, 0.0F, 0.0F, 0.0F}));
	}

	{
		SCOPED_TRACE("spot");
		const auto & record = spotRecord;
		const auto direction = spot->directionForRendering(Slot);
		EXPECT_EQ(record.colorIntensity[3], 300.0F);
		EXPECT_EQ(record.positionRadius, (std::array< float, 4 >{-4.0F, 5.0F, 6.0F, 20.0F}));
		EXPECT_EQ(record.directionType, (std::array< float, 4 >{direction[0], direction[1], direction[2], SpotType}));
		EXPECT_NEAR(record.parameters[0], std::cos(20.0F * 3.14159265F / 180.0F), 1e-5F);
		EXPECT_NEAR(record.parameters[1], std::cos(30.0F * 3.14159265F / 180.0F), 1e-5F);
		EXPECT_EQ(record.parameters[2], 0.0F);
		EXPECT_EQ(shadowedRecord.positionRadius[0], 3.0F);
		EXPECT_EQ(shadowedRecord.directionType[3], SpotType);
		EXPECT_EQ(shadowedRecord.parameters[2], 1.0F);
	}

	/* Two segments from three points: start, segment vector, the tube radius; no shadow flag. */
	const std::array< std::pair< Vector3, Vector3 >, 2 > segments{{{{0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}}, {{1.0F, 1.0F, 0.0F}, {1.0F, 2.0F, 0.0F}}}};

	for ( size_t index = 0; index < segments.size(); ++index )
	{
		SCOPED_TRACE("segment " + std::to_string(index));
		const auto & record = records[4 + index];
		const auto & [start, vector] = segments[index];
		EXPECT_EQ(record.colorIntensity[3], 2500.0F);
		EXPECT_EQ(record.positionRadius, (std::array< float, 4 >{start[0], start[1], start[2], 7.0F}));
		EXPECT_EQ(record.directionType, (std::array< float, 4 >{vector[0], vector[1], vector[2], SegmentType}));
		EXPECT_NEAR(record.parameters[0], 0.05F, 1e-7F);
		EXPECT_EQ(record.parameters[1], 0.0F);
		EXPECT_EQ(record.parameters[2], 0.0F);
	}

	/* Switched on again, the bulb gets its record; switched off, the sun leaves the list. */
	off->enable(true);
	sun->enable(false);
	const auto after = this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F});
	ASSERT_EQ(after.size(), 6U);
	EXPECT_TRUE(std::none_of(after.begin(), after.end(), [] (const Record & record) { return record.directionType[3] == DirectionalType; }));

	/* A shadow map that casts no shadow gives no flag. */
	shadowed->enableShadowCasting(false);
	const auto unshadowed = this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F});
	EXPECT_TRUE(std::none_of(unshadowed.begin(), unshadowed.end(), [] (const Record & record) { return record.parameters[2] != 0.0F; }));
}

TEST_F(LightSetRTLightListTest, LineLightsGiveOneRecordPerSegmentAndNoneForASinglePoint)
{
	struct Case
	{
		uint32_t points;
		size_t records;
	};

	const std::array< Case, 4 > cases{{{1, 0}, {2, 1}, {5, 4}, {9, 8}}};

	for ( const auto & [pointCount, expected] : cases )
	{
		SCOPED_TRACE(std::to_string(pointCount) + " points");

		const auto tube = this->lightAt< LineLight >({0.0F, 0.0F, 0.0F});
		ASSERT_NE(tube, nullptr);
		std::vector< LineLight::Point > points;

		for ( uint32_t index = 0; index < pointCount; ++index )
		{
			points.emplace_back(static_cast< float >(index), static_cast< float >(index * index), 0.0F);
		}

		tube->setPolyline(points);

		const auto records = this->writeAndRead(std::nullopt);
		ASSERT_EQ(records.size(), expected);

		for ( size_t index = 0; index < records.size(); ++index )
		{
			EXPECT_EQ(positionOf(records[index]), points[index]) << "segment " << index;
			EXPECT_EQ(records[index].directionType[0], points[index + 1][0] - points[index][0]) << "segment " << index;
			EXPECT_EQ(records[index].directionType[1], points[index + 1][1] - points[index][1]) << "segment " << index;
		}

		/* Off, so that the next case sees only its own. */
		tube->enable(false);
	}
}

TEST_F(LightSetRTLightListTest, OfTwoHundredPointLightsTheNearestAreKeptInWalkOrder)
{
	/* Along x at 1, 2, ... 200 m from the camera at the origin; every twentieth light reaches far enough to cover the
	 * camera, whatever its distance, and a few reach part of the way. */
	constexpr size_t Count{200};

	for ( size_t index = 0; index < Count; ++index )
	{
		const auto light = this->lightAt< PointLight >({static_cast< float >(index + 1), 0.5F, 0.0F});
		ASSERT_NE(light, nullptr);

		if ( index % 20 == 19 )
		{
			light->setRadius(static_cast< float >(index + 10));
		}
		else if ( index % 7 == 3 )
		{
			light->setRadius(40.0F);
		}
	}

	/* Two cameras: at the origin, and past the far end so that the nearest are the last built. */
	for ( const auto & camera : {Vector3{0.0F, 0.0F, 0.0F}, Vector3{260.0F, 0.0F, 0.0F}} )
	{
		SCOPED_TRACE("camera x " + std::to_string(camera[0]));

		const auto records = this->writeAndRead(camera);
		ASSERT_EQ(records.size(), LightSet::MaxRTLights);

		const auto walk = walkOf(lights());
		ASSERT_EQ(walk.size(), Count);
		std::vector< float > distances;

		for ( const auto & light : walk )
		{
			const auto position = light->positionForRendering(Slot);
			const auto radius = light->radiusForRendering(Slot);
			const auto toLight = position - camera;
			distances.push_back(std::max(0.0F, std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]) - radius));
		}

		const auto kept = nearestInWalkOrder(distances, LightSet::MaxRTLights);
		ASSERT_EQ(kept.size(), records.size());

		for ( size_t index = 0; index < kept.size(); ++index )
		{
			const auto & light = *walk[kept[index]];
			EXPECT_EQ(positionOf(records[index]), light.positionForRendering(Slot)) << "record " << index;
			EXPECT_EQ(records[index].positionRadius[3], light.radiusForRendering(Slot)) << "record " << index;
		}

		/* Those that cover the camera are among the kept ones, however far their centre. */
		const auto covering = std::count_if(records.begin(), records.end(), [] (const Record & record) { return record.positionRadius[3] > 100.0F; });
		EXPECT_GE(covering, 5);
	}
}

TEST_F(LightSetRTLightListTest, LightsCoveringTheCameraAllStandAtDistanceZeroSoTheWalkOrderDecides)
{
	/* 129 lights covering the camera, the walk's last one by the widest margin: with their distances clamped to 0 the
	 * walk order drops the last; a negative distance would keep the widest margin and drop another one. */
	constexpr size_t Count{LightSet::MaxRTLights + 1};

	for ( size_t index = 0; index < Count; ++index )
	{
		const auto light = this->lightAt< PointLight >({static_cast< float >(index), 0.0F, 0.0F});
		ASSERT_NE(light, nullptr);
	}

	const auto walk = walkOf(lights());

	for ( size_t index = 0; index < walk.size(); ++index )
	{
		const auto position = walk[index]->getWorldCoordinates().position();
		/* Margin past the camera: 1 m for all but the last of the walk, which takes 1000 m. */
		walk[index]->setRadius(position[0] + (index + 1 == walk.size() ? 1000.0F : 1.0F));
	}

	const auto records = this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F});
	ASSERT_EQ(records.size(), LightSet::MaxRTLights);

	for ( size_t index = 0; index < records.size(); ++index )
	{
		EXPECT_EQ(positionOf(records[index]), walk[index]->positionForRendering(Slot)) << "record " << index;
	}
}

TEST_F(LightSetRTLightListTest, WithoutACameraTheFirstLightsOfTheWalkAreKeptAfterTheDirectionalOnes)
{
	ASSERT_NE(this->lightAt< DirectionalLight >({0.0F, 1.0F, 0.0F}), nullptr);
	ASSERT_NE(this->lightAt< DirectionalLight >({1.0F, 1.0F, 0.0F}), nullptr);

	for ( size_t index = 0; index < 140; ++index )
	{
		/* The nearer to the origin the later built, so that a distance would change the choice. */
		ASSERT_NE(this->lightAt< PointLight >({static_cast< float >(200 - index), 0.0F, 0.0F}), nullptr);
	}

	const auto records = this->writeAndRead(std::nullopt);
	ASSERT_EQ(records.size(), LightSet::MaxRTLights);
	EXPECT_EQ(records[0].directionType[3], DirectionalType);
	EXPECT_EQ(records[1].directionType[3], DirectionalType);

	const auto walk = walkOf(lights());

	for ( size_t index = 2; index < records.size(); ++index )
	{
		EXPECT_EQ(positionOf(records[index]), walk[index - 2]->positionForRendering(Slot)) << "record " << index;
	}
}

TEST_F(LightSetRTLightListTest, DirectionalLightsBeyondTheListFillItAloneAndLeaveTheRestOfTheBufferAsItWas)
{
	/* A first frame with three point lights, then a frame after 130 directional lights join. */
	for ( size_t index = 0; index < 3; ++index )
	{
		ASSERT_NE(this->lightAt< PointLight >({static_cast< float >(index), 0.0F, 0.0F}), nullptr);
	}

	ASSERT_EQ(this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F}).size(), 3U);

	for ( size_t index = 0; index < LightSet::MaxRTLights + 2; ++index )
	{
		const auto sun = this->lightAt< DirectionalLight >({static_cast< float >(index), 1.0F, 0.0F});
		ASSERT_NE(sun, nullptr);
		sun->setIntensity(static_cast< float >(index));
	}

	const auto records = this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F});
	ASSERT_EQ(records.size(), LightSet::MaxRTLights);
	EXPECT_TRUE(std::all_of(records.begin(), records.end(), [] (const Record & record) { return record.directionType[3] == DirectionalType; }));

	/* Back to a few: the count drops, the records past it are left as the last frame wrote them. */
	std::vector< std::shared_ptr< DirectionalLight > > suns;

	{
		const std::lock_guard< std::mutex > lock{lights().mutex()};
		suns.assign(lights().directionalLights().begin(), lights().directionalLights().end());
	}

	for ( size_t index = 1; index < suns.size(); ++index )
	{
		suns[index]->enable(false);
	}

	const auto whole = this->readBuffer(0);
	ASSERT_EQ(this->writeAndRead(Vector3{0.0F, 0.0F, 0.0F}).size(), 4U);
	const auto next = this->readBuffer(0);
	ASSERT_EQ(next.size(), whole.size());

	for ( size_t index = 4; index < next.size(); ++index )
	{
		EXPECT_EQ(std::memcmp(&next[index], &whole[index], sizeof(Record)), 0) << "record " << index;
	}
}

TEST_F(LightSetRTLightListTest, EveryFrameInFlightWritesItsOwnBufferAndAMissingOneFailsEachFrameTracedOnce)
{
	const auto bulb = this->lightAt< PointLight >({1.0F, 0.0F, 0.0F});
	ASSERT_NE(bulb, nullptr);
	const auto frames = m_harness.renderer().framesInFlight();

	for ( uint32_t frame = 0; frame < frames; ++frame )
	{
		bulb->setIntensity(static_cast< float >(frame + 1));
		const auto records = this->writeAndRead(std::nullopt, frame);
		ASSERT_EQ(records.size(), 1U) << "frame " << frame;
		EXPECT_EQ(records[0].colorIntensity[3], static_cast< float >(frame + 1)) << "frame " << frame;
	}

	if ( frames > 1 )
	{
		/* The first frame's buffer kept its own value. */
		EXPECT_EQ(this->readBuffer(0)[0].colorIntensity[3], 1.0F);
	}

	const auto message = "No RT light SSBO for frame " + std::to_string(frames) + " (" + std::to_string(frames) + " frames in flight) !";

	for ( int repeat = 0; repeat < 3; ++repeat )
	{
		EXPECT_FALSE(lights().updateVideoMemory(Slot, frames, std::nullopt)) << "repeat " << repeat;
	}

	EXPECT_EQ(m_traces.count(Base::Severity::Error, "LightSet", message), 1U);
	/* The frames that have a buffer still succeed. */
	EXPECT_TRUE(lights().updateVideoMemory(Slot, 0, std::nullopt));
}

TEST(LightSetRTLightSelection, KeepsTheRoomNearestByDistanceThenOrderAndSortsThemByOrder)
{
	using Candidate = LightSet::RTLightCandidate;

	const auto candidate = [] (float distance, uint32_t order) {
		Candidate value;
		value.distance = distance;
		value.order = order;

		return value;
	};

	struct Case
	{
		const char * name;
		std::vector< Candidate > candidates;
		size_t room;
		std::vector< uint32_t > orders;
	};

	const std::array< Case, 4 > cases{{
		{"no more than room: untouched", {candidate(5.0F, 2), candidate(1.0F, 0), candidate(3.0F, 1)}, 3, {2, 0, 1}},
		{"nearest kept in order", {candidate(5.0F, 0), candidate(1.0F, 1), candidate(3.0F, 2), candidate(0.5F, 3)}, 2, {1, 3}},
		{"ties go to the smaller order", {candidate(0.0F, 4), candidate(0.0F, 1), candidate(0.0F, 3), candidate(0.0F, 0)}, 2, {0, 1}},
		{"no room", {candidate(1.0F, 0), candidate(2.0F, 1)}, 0, {}}
	}};

	for ( const auto & [name, input, room, orders] : cases )
	{
		SCOPED_TRACE(name);
		auto candidates = input;
		LightSet::selectRTLightCandidates(candidates, room);
		std::vector< uint32_t > kept;

		for ( const auto & entry : candidates )
		{
			kept.push_back(entry.order);
		}

		EXPECT_EQ(kept, orders);
	}
}
