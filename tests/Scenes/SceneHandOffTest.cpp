#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

using namespace Ovl;
using Scenes::Node;
using Frame = Node::Frame;
using Vector3 = Node::Vector3;
using Base::Math::TransformSpace;

namespace
{
	/**
	 * @brief A component that writes the cycle it is given into the slot it publishes, and journals the publication
	 * with the x coordinate its entity had already published into that slot.
	 * @note The slot's fields are plain values, written by the logics thread and read by the rendering thread: only the
	 * hand-off orders them, so ThreadSanitizer sees any slot both threads hold at once.
	 */
	class SlotRecorder final : public Tests::ComponentDouble
	{
		public:

			SlotRecorder (const std::string & name, Scenes::AbstractEntity & entity) : ComponentDouble{name, entity, "SlotRecorder"} { }

			void
			publishStateForRendering (uint32_t slot) noexcept override
			{
				m_slots[slot] = {cycle, cycle};

				if ( log != nullptr )
				{
					log->push_back("publish " + this->name() + " slot " + std::to_string(slot) + " x " +
						std::to_string(static_cast< int >(this->parentEntity().getWorldCoordinatesStateForRendering(slot).position()[0])));
				}
			}

			/* The moves are not recorded: the slots are what the test reads. */
			void move (const Frame & /*worldCoordinates*/) noexcept override { }

			/** @brief The cycle both fields of a slot hold, or ~0 when they disagree. Rendering thread. */
			[[nodiscard]]
			uint64_t
			publishedCycle (uint32_t slot) const noexcept
			{
				const auto & [first, second] = m_slots[slot];

				return first == second ? first : ~uint64_t{0};
			}

			/** @brief The cycle the next publication writes. Logics thread. */
			uint64_t cycle{0};
			/** @brief Where publications are journaled, when set. */
			std::vector< std::string > * log{nullptr};

		private:

			struct Published
			{
				uint64_t first{0};
				uint64_t second{0};
			};

			std::array< Published, Scenes::Scene::RenderStateSlotCount > m_slots{};
	};

	std::shared_ptr< SlotRecorder >
	linkSlotRecorder (Scenes::AbstractEntity & entity, const std::string & name, std::vector< std::string > * journal = nullptr)
	{
		auto component = std::make_shared< SlotRecorder >(name, entity);
		component->log = journal;
		entity.linkComponent(component);

		return component;
	}

	class SceneHandOffTest : public testing::Test
	{
		protected:

			/** @brief A static entity and a node, each with a recorder, both moved to x = cycle; then a publication. */
			void
			publishCycle (uint64_t cycle)
			{
				m_static->setXPosition(static_cast< float >(cycle), TransformSpace::Parent);
				m_node->setXPosition(static_cast< float >(cycle), TransformSpace::Parent);
				m_staticRecorder->cycle = cycle;
				m_nodeRecorder->cycle = cycle;

				m_scene.publishStateForRendering();
			}

			/** @brief The cycle the read slot holds, the same in every entity and component, or ~0 when they disagree. */
			[[nodiscard]]
			uint64_t
			cycleInReadSlot () const
			{
				const auto slot = m_scene.renderReadSlot();
				const auto cycle = m_staticRecorder->publishedCycle(slot);
				const bool agree = m_nodeRecorder->publishedCycle(slot) == cycle &&
					m_static->getWorldCoordinatesStateForRendering(slot).position()[0] == static_cast< float >(cycle) &&
					m_node->getWorldCoordinatesStateForRendering(slot).position()[0] == static_cast< float >(cycle);

				return agree ? cycle : ~uint64_t{0};
			}

			void
			frame ()
			{
				m_scene.beginRenderFrame();
				m_scene.endRenderFrame();
			}

			Scenes::Scene m_scene{Tests::makeScene("HandOff", 1000.0F)};
			std::vector< std::string > m_journal;
			std::shared_ptr< Scenes::StaticEntity > m_static{m_scene.createStaticEntity("static", Frame{})};
			std::shared_ptr< Node > m_node{m_scene.root()->createChild("node")};
			std::shared_ptr< SlotRecorder > m_staticRecorder{linkSlotRecorder(*m_static, "onStatic", &m_journal)};
			std::shared_ptr< SlotRecorder > m_nodeRecorder{linkSlotRecorder(*m_node, "onNode", &m_journal)};
	};

	struct SlotCase
	{
		const char * name;
		/* 'P' a publication, 'F' a frame. */
		const char * steps;
		/* After the last step. */
		uint32_t readSlot;
		uint64_t cycleDrawn;
		uint64_t publicationsInsideFrames;
	};
}

TEST_F(SceneHandOffTest, PublicationWalksStaticEntitiesInNameOrderThenTheNodesEachEntityBeforeItsComponents)
{
	const auto other = m_scene.createStaticEntity("another", Frame{});
	linkSlotRecorder(*other, "onAnother", &m_journal);
	const auto deeper = m_node->createChild("deeper");
	linkSlotRecorder(*deeper, "onDeeper", &m_journal);
	linkSlotRecorder(*m_node, "onNodeSecond", &m_journal);
	/* The root is not published. */
	linkSlotRecorder(*m_scene.root(), "onRoot", &m_journal);
	m_static->setXPosition(7.0F, TransformSpace::Parent);
	m_node->setXPosition(5.0F, TransformSpace::Parent);

	m_scene.publishStateForRendering();

	/* Each component sees its entity's frame already in the slot; the child inherits its parent's x. */
	const std::vector< std::string > expected{
		"publish onAnother slot 1 x 0",
		"publish onStatic slot 1 x 7",
		"publish onNode slot 1 x 5",
		"publish onNodeSecond slot 1 x 5",
		"publish onDeeper slot 1 x 5",
	};
	EXPECT_EQ(m_journal, expected);
	EXPECT_EQ(m_scene.publicationCount(), 1U);
}

TEST_F(SceneHandOffTest, EachFrameDrawsTheLatestPublicationOrKeepsItsSlot)
{
	const std::vector< SlotCase > cases{
		{"no publication: slot 0, untouched", "F", 0, 0, 0},
		{"one publication", "PF", 1, 1, 0},
		{"a frame without publication keeps its slot", "PFF", 1, 1, 0},
		{"two publications before one frame: the second", "PPF", 2, 2, 0},
		{"the slot given back is filled next", "PPFPF", 1, 3, 0},
		{"the slot read before goes to the writer", "PFPF", 2, 2, 0},
		{"three publications before one frame", "PPPF", 1, 3, 0},
		{"publications inside a frame are drawn by the next", "P[PP]F", 0, 3, 2},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);

		/* A fresh scene per case, built like the fixture's. */
		Scenes::Scene scene{Tests::makeScene("Case", 1000.0F)};
		const auto entity = scene.createStaticEntity("static", Frame{});
		const auto recorder = linkSlotRecorder(*entity, "onStatic");
		uint64_t cycle = 0;

		for ( const char * step = testCase.steps; *step != '\0'; ++step )
		{
			switch ( *step )
			{
				case 'P' :
					recorder->cycle = ++cycle;
					scene.publishStateForRendering();
					break;

				case 'F' :
					scene.beginRenderFrame();
					scene.endRenderFrame();
					break;

				case '[' :
					scene.beginRenderFrame();
					break;

				case ']' :
					scene.endRenderFrame();
					break;

				default :
					FAIL() << "unknown step " << *step;
			}
		}

		EXPECT_EQ(scene.renderReadSlot(), testCase.readSlot);
		EXPECT_EQ(recorder->publishedCycle(scene.renderReadSlot()), testCase.cycleDrawn);

		const auto statistics = scene.stateSyncStatistics(false);
		EXPECT_EQ(statistics.publicationsInsideFrames, testCase.publicationsInsideFrames);
		EXPECT_EQ(statistics.latchedStateOverwritten, 0U);
	}
}

TEST_F(SceneHandOffTest, AnyInterleavingKeepsTheWriterOffTheReadSlotAndDrawsTheLastCycle)
{
	std::mt19937 random{42};
	std::bernoulli_distribution publishes{0.6};
	uint64_t cycle = 0;
	uint64_t lastDrawn = 0;

	for ( int step = 0; step < 2000; ++step )
	{
		if ( publishes(random) )
		{
			this->publishCycle(++cycle);

			/* The cycle in the slot being drawn is never the one just written, unless the frame took it before. */
			ASSERT_EQ(this->cycleInReadSlot(), lastDrawn) << "step " << step;
		}
		else
		{
			m_scene.beginRenderFrame();
			ASSERT_EQ(this->cycleInReadSlot(), cycle) << "step " << step;
			lastDrawn = cycle;
			m_scene.endRenderFrame();
		}
	}

	EXPECT_EQ(m_scene.publicationCount(), cycle);
	EXPECT_EQ(m_scene.stateSyncStatistics(false).latchedStateOverwritten, 0U);
}

TEST_F(SceneHandOffTest, StatisticsCountFramesAndPublicationsInsideThemAndResetToZeros)
{
	this->frame();

	m_scene.beginRenderFrame();
	this->publishCycle(1);
	this->publishCycle(2);
	std::this_thread::sleep_for(std::chrono::milliseconds{3});
	m_scene.endRenderFrame();

	m_scene.beginRenderFrame();
	this->publishCycle(3);
	m_scene.endRenderFrame();

	const auto statistics = m_scene.stateSyncStatistics(true);
	EXPECT_EQ(statistics.framesMeasured, 3U);
	EXPECT_EQ(statistics.publicationsInsideFrames, 3U);
	EXPECT_EQ(statistics.maxPublicationsInsideFrame, 2U);
	EXPECT_EQ(statistics.latchedStateOverwritten, 0U);
	EXPECT_GE(statistics.latchToEndMaxMs, 3.0);
	EXPECT_GE(statistics.latchToEndTotalMs, statistics.latchToEndMaxMs);
	/* Seconds, not milliseconds, would fail here. */
	EXPECT_LT(statistics.latchToEndMaxMs, 1000.0);

	/* All six counters are zero after the reset. */
	EXPECT_TRUE(m_scene.stateSyncStatistics(false) == Scenes::Scene::StateSyncStatistics{});

	/* The hand-off itself is untouched by the reset. */
	this->frame();
	EXPECT_EQ(this->cycleInReadSlot(), 3U);
	EXPECT_EQ(m_scene.stateSyncStatistics(false).framesMeasured, 1U);
}

TEST_F(SceneHandOffTest, TheReaderNeverSeesTheWriterInItsSlotAcrossThreads)
{
	constexpr uint64_t Publications{100000};
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
	std::atomic_bool writerDone{false};
	/* Only the cycles are compared here. */
	m_staticRecorder->log = nullptr;
	m_nodeRecorder->log = nullptr;

	/* A celestial clock's sky travels with the cycle: its elevation is the cycle number. */
	const auto pivot = m_scene.root()->createChild("pivot");
	const auto clock = std::make_shared< Scenes::Component::CelestialClock >("clock", *pivot);
	ASSERT_TRUE(pivot->linkComponent(clock));
	Scenes::SkyState sky;
	sky.valid = true;

	std::thread logics{[&] {
		for ( uint64_t cycle = 1; cycle <= Publications && std::chrono::steady_clock::now() < deadline; ++cycle )
		{
			sky.sunElevation = static_cast< float >(cycle);
			clock->setSkyState(sky);
			this->publishCycle(cycle);
		}

		writerDone.store(true);
	}};

	uint64_t frames = 0;
	uint64_t framesWithNewCycle = 0;
	uint64_t torn = 0;
	uint64_t wentBack = 0;
	uint64_t previous = 0;

	while ( !writerDone.load() && std::chrono::steady_clock::now() < deadline )
	{
		m_scene.beginRenderFrame();

		const auto cycle = this->cycleInReadSlot();
		/* A frame lasts a little while, so that publications land inside it. */
		std::this_thread::yield();
		const auto again = this->cycleInReadSlot();
		const auto drawnSky = m_scene.skyStateForRendering(m_scene.renderReadSlot());

		m_scene.endRenderFrame();

		++frames;
		/* Before the first publication the slot holds the default sky, at elevation 0 like cycle 0. */
		torn += (cycle == ~uint64_t{0} || again != cycle || drawnSky.sunElevation != static_cast< float >(cycle)) ? 1 : 0;
		wentBack += cycle < previous ? 1 : 0;
		framesWithNewCycle += cycle > previous ? 1 : 0;
		previous = cycle;
	}

	logics.join();

	ASSERT_EQ(m_scene.publicationCount(), Publications) << "the writer ran out of time";
	EXPECT_EQ(torn, 0U);
	EXPECT_EQ(wentBack, 0U);
	EXPECT_GT(framesWithNewCycle, 1U);

	const auto statistics = m_scene.stateSyncStatistics(false);
	EXPECT_EQ(statistics.framesMeasured, frames);
	EXPECT_EQ(statistics.latchedStateOverwritten, 0U);
	EXPECT_LE(statistics.maxPublicationsInsideFrame, Publications);

	/* After the writer stops, the next frame draws its last cycle. */
	this->frame();
	EXPECT_EQ(this->cycleInReadSlot(), Publications);
}

TEST(SceneHandOffDeathTest, FrameCallsOutOfOrderEndTheProcess)
{
	EXPECT_DEATH({
		Scenes::Scene scene{Tests::makeScene("Unbegun")};
		scene.endRenderFrame();
	}, "A render frame of the scene ends without having begun !");

	EXPECT_DEATH({
		Scenes::Scene scene{Tests::makeScene("Twice")};
		scene.beginRenderFrame();
		scene.beginRenderFrame();
	}, "A render frame of the scene begins while the previous one has not ended !");
}

TEST_F(SceneHandOffTest, EachSlotHoldsTheHighlightsWithTheirWorldBoxesOfItsPublication)
{
	using Box = Base::Math::Space3D::AACuboid< float >;

	/* A unit box around the origin of the entity, moved to x = 10. */
	auto boxed = std::make_shared< Tests::ComponentDouble >("boxed", *m_static, "Recorder");
	boxed->draws(Box{Vector3::fill(1.0F), Vector3::fill(-1.0F)});
	ASSERT_TRUE(m_static->linkComponent(boxed));
	m_static->setXPosition(10.0F, TransformSpace::World);

	EXPECT_TRUE(m_scene.addHighlightedEntity(m_static));
	EXPECT_FALSE(m_scene.addHighlightedEntity(m_static));
	m_scene.publishStateForRendering();
	this->frame();

	auto boxes = m_scene.highlightedWorldBoundingBoxes();
	ASSERT_EQ(boxes.size(), 1U);
	EXPECT_EQ(boxes[0].maximum, (Vector3{11.0F, 1.0F, 1.0F}));
	EXPECT_EQ(boxes[0].minimum, (Vector3{9.0F, -1.0F, -1.0F}));

	/* Highlighted and moved since the slot was published: the node has no box yet, the static entity its old one. */
	m_static->setXPosition(-10.0F, TransformSpace::World);
	m_scene.setHighlightedEntities({m_node, nullptr, m_static, m_node});
	EXPECT_EQ(m_scene.highlightedEntities(), (std::vector< std::shared_ptr< Scenes::AbstractEntity > >{m_node, m_static}));

	boxes = m_scene.highlightedWorldBoundingBoxes();
	ASSERT_EQ(boxes.size(), 2U);
	EXPECT_EQ(boxes[0].maximum, Box::empty().maximum);
	EXPECT_EQ(boxes[1].minimum, (Vector3{9.0F, -1.0F, -1.0F}));

	m_scene.publishStateForRendering();
	this->frame();
	boxes = m_scene.highlightedWorldBoundingBoxes();
	ASSERT_EQ(boxes.size(), 2U);
	EXPECT_EQ(boxes[1].minimum, (Vector3{-11.0F, -1.0F, -1.0F}));

	EXPECT_TRUE(m_scene.removeHighlightedEntity(m_node));
	EXPECT_FALSE(m_scene.removeHighlightedEntity(m_node));
	m_scene.clearHighlightedEntities();
	EXPECT_TRUE(m_scene.highlightedWorldBoundingBoxes().empty());
}

TEST_F(SceneHandOffTest, ALightingChangeAltersThePublishedEnvironmentRevision)
{
	m_scene.publishStateForRendering();
	this->frame();
	const auto before = m_scene.publishedEnvironmentRevision();

	/* The light's arrival raises the light set's revision; the slot published next carries it. */
	ASSERT_NE(m_node->componentBuilder< Scenes::Component::PointLight >("Bulb").build(), nullptr);
	this->frame();
	EXPECT_EQ(m_scene.publishedEnvironmentRevision(), before);

	m_scene.publishStateForRendering();
	this->frame();
	EXPECT_EQ(m_scene.publishedEnvironmentRevision(), before + 1);

	/* A step of its emission, taken at the publication, counts once more. */
	const auto bulb = std::dynamic_pointer_cast< Scenes::Component::PointLight >(m_node->getComponent("Bulb"));
	bulb->setIntensity(bulb->intensity() * 4.0F);
	m_scene.publishStateForRendering();
	this->frame();
	EXPECT_EQ(m_scene.publishedEnvironmentRevision(), before + 2);
}

TEST_F(SceneHandOffTest, FrameStartsReleaseARemovedLightAfterTheFramesInFlight)
{
	ASSERT_NE(m_node->componentBuilder< Scenes::Component::SpotLight >("Spot").build(), nullptr);
	ASSERT_TRUE(m_node->removeComponent("Spot"));
	ASSERT_EQ(m_scene.lightSet().retiredLightCount(), 1U);

	const auto framesInFlight = m_scene.renderer().framesInFlight();

	for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
	{
		this->frame();
		EXPECT_EQ(m_scene.lightSet().retiredLightCount(), 1U) << "frame " << frame;
	}

	this->frame();
	EXPECT_EQ(m_scene.lightSet().retiredLightCount(), 0U);
}
