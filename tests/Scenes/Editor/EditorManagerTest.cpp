#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/FontResource.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Input/Types.hpp"
#include "Notifier.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Resources/Container.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Editor/Manager.hpp"
#include "Scenes/Manager.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/OverlayHarness.hpp"
#include "Support/TraceCapture.hpp"

/* The editor of the scene manager over a window on lavapipe: its switch and notices, picking boxes under the pointer,
 * and a drag of the translation gizmo's X handle, whose displacement is the pinhole geometry of the pointer ray worked
 * out here. The view is the scene's view target, the window's swap chain, whose matrices the test sets. */

using namespace Ovl;
using Base::Severity;
using Scenes::Editor::EditorState;
using Scenes::Editor::GizmoMode;
using Vector3 = Base::Math::Vector< 3, float >;
using Frame = Base::Math::CartesianFrame< float >;
using Box = Base::Math::Space3D::AACuboid< float >;
using namespace std::chrono_literals;

namespace
{
	constexpr uint32_t WindowSize{96};
	constexpr float FieldOfView{40.0F};
	/* The eye on the Z axis, looking back at the origin. */
	constexpr float EyeDistance{10.0F};
	const Base::PixelFactory::Color< float > ClearColor{0.1F, 0.1F, 0.1F, 1.0F};

	[[nodiscard]]
	float
	halfViewTangent () noexcept
	{
		return std::tan(FieldOfView / 2.0F * std::numbers::pi_v< float > / 180.0F);
	}

	class EditorManagerTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_harness.start(WindowSize, WindowSize, ClearColor, [] (Resources::Manager & resources) {
					resources.declareContainer< Graphics::FontResource >("Font manager", "Fonts");
					Graphics::Geometry::declareContainers(resources);
				}));
				ASSERT_EQ(m_harness.renderer().mainRenderTarget()->width(), WindowSize);
				ASSERT_EQ(m_harness.renderer().mainRenderTarget()->height(), WindowSize);

				auto & services = m_harness.harness().platform().primaryServices();

				m_notifier = std::make_unique< Notifier >(m_harness.overlay(), 0);
				ASSERT_TRUE(m_notifier->initialize());

				m_manager = std::make_unique< Scenes::Manager >(services, m_harness.harness().resources(), m_harness.input(), m_audio, *m_notifier);

				m_scene = m_manager->newScene("Edit", 100.0F);
				ASSERT_NE(m_scene, nullptr);

				/* The swap chain becomes the scene's primary output and its view. */
				ASSERT_TRUE(m_manager->enableScene(m_scene));
				ASSERT_EQ(m_scene->viewTargets().size(), 1U);

				/* The eye at (0, 0, 10) looking along −Z: the default camera is put there, so that the cycles keep that view. */
				const auto cameraNode = m_scene->root()->findChild(Scenes::Scene::DefaultCameraNodeName);
				ASSERT_NE(cameraNode, nullptr);
				const auto camera = std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent(Scenes::Scene::DefaultCameraName));
				ASSERT_NE(camera, nullptr);
				camera->setTechnicalFieldOfView(FieldOfView);
				cameraNode->setLocalCoordinates(Frame{Vector3{0.0F, 0.0F, EyeDistance}});

				auto & view = m_harness.renderer().swapChain()->viewMatrices();
				view.updatePerspectiveViewProperties(WindowSize, WindowSize, FieldOfView, 1000.0F);
				view.updateViewCoordinates(Frame{Vector3{0.0F, 0.0F, EyeDistance}, Vector3{0.0F, 1.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}}, {});
			}

			void
			TearDown () override
			{
				if ( m_manager != nullptr )
				{
					static_cast< void >(m_manager->disableActiveScene());
				}

				m_entities.clear();
				m_scene.reset();
				m_manager.reset();

				if ( m_notifier != nullptr && m_notifier->usable() )
				{
					m_notifier->terminate();
				}

				m_notifier.reset();
				m_harness.stop();
			}

			[[nodiscard]]
			Scenes::Editor::Manager & editor () noexcept { return m_manager->editor(); }

			/** @brief A static entity at a position, with a box of a half side as its collision model (none for 0). */
			std::shared_ptr< Scenes::StaticEntity >
			place (const std::string & name, const Vector3 & position, float halfSide)
			{
				auto entity = m_scene->createStaticEntity(name, Frame{position});

				if ( entity != nullptr && halfSide > 0.0F )
				{
					entity->setCollisionModel(std::make_unique< Physics::BoxCollisionModel >(Box{Vector3::fill(halfSide), Vector3::fill(-halfSide)}, true));
				}

				m_entities.push_back(entity);

				return entity;
			}

			/** @brief A static entity at a position, with a sphere of a radius about it as its collision model. */
			std::shared_ptr< Scenes::StaticEntity >
			placeSphere (const std::string & name, const Vector3 & position, float radius)
			{
				auto entity = m_scene->createStaticEntity(name, Frame{position});

				if ( entity != nullptr )
				{
					entity->setCollisionModel(std::make_unique< Physics::SphereCollisionModel >(radius, true));
				}

				m_entities.push_back(entity);

				return entity;
			}

			/** @brief The pointer position where a point of the plane z = 0 shows: +X to the right, +Y up, the eye on +Z. */
			[[nodiscard]]
			static std::array< float, 2 >
			pixelOf (float x, float y) noexcept
			{
				const auto perUnit = (WindowSize / 2.0F) / (EyeDistance * halfViewTangent());

				return {WindowSize / 2.0F + x * perUnit, WindowSize / 2.0F - y * perUnit};
			}

			[[nodiscard]]
			bool
			noticed (const std::string & text) const
			{
				for ( const auto & [notice, time] : m_notifier->notices() )
				{
					if ( notice == text )
					{
						return true;
					}
				}

				return false;
			}

			/** @brief The pointer column where a point of the X axis at a distance from the origin shows, on the +X side given. */
			[[nodiscard]]
			static float
			columnOf (float x, float side) noexcept
			{
				return WindowSize / 2.0F + side * (x / EyeDistance) / halfViewTangent() * (WindowSize / 2.0F);
			}

			/** @brief The side of the screen +X shows on (1 or −1), by a press halfway along the X arrow that starts a drag; 0 when neither press does. */
			[[nodiscard]]
			float
			pressXHandle (float scale)
			{
				for ( const float side : {1.0F, -1.0F} )
				{
					EXPECT_TRUE(this->editor().onButtonPress(columnOf(0.5F * scale, side), WindowSize / 2.0F, 0, 0));

					if ( this->editor().isDragging() )
					{
						return side;
					}
				}

				return 0.0F;
			}

			Tests::OverlayHarness m_harness;
			Audio::Manager m_audio;
			std::unique_ptr< Notifier > m_notifier;
			std::unique_ptr< Scenes::Manager > m_manager;
			std::shared_ptr< Scenes::Scene > m_scene;
			std::vector< std::shared_ptr< Scenes::StaticEntity > > m_entities;
			Tests::TraceCapture m_traces;
	};
}

TEST_F(EditorManagerTest, TheToggleSwitchesTheEditorWithItsNoticesAndGizmos)
{
	ASSERT_FALSE(this->editor().isActive());

	m_manager->toggleEditorMode();

	ASSERT_TRUE(this->editor().isActive());
	EXPECT_TRUE(this->noticed("Editor mode activated."));

	/* The three gizmos are made up front. */
	for ( const auto mode : {GizmoMode::Translate, GizmoMode::Rotate, GizmoMode::Scale} )
	{
		EXPECT_TRUE(this->editor().gizmo(mode).isCreated()) << static_cast< int >(mode);
	}

	EXPECT_EQ(m_traces.count(Severity::Warning, "SceneEditorManager", "Failed to pre-create translate gizmo."), 0U);

	m_manager->toggleEditorMode();

	EXPECT_FALSE(this->editor().isActive());
	EXPECT_TRUE(this->noticed("Editor mode deactivated."));
	EXPECT_FALSE(this->editor().gizmo(GizmoMode::Translate).isCreated());

	/* Without an active scene nothing switches on. */
	ASSERT_TRUE(m_manager->disableActiveScene());
	m_manager->toggleEditorMode();

	EXPECT_FALSE(this->editor().isActive());
	EXPECT_EQ(m_traces.count(Severity::Warning, "SceneManagerService", "No active scene to edit !"), 1U);
}

TEST_F(EditorManagerTest, DisablingTheSceneSwitchesTheEditorOffAndEmptiesTheHighlights)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 1.0F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	ASSERT_TRUE(this->editor().onButtonPress(WindowSize / 2.0F, WindowSize / 2.0F, 0, 0));
	ASSERT_EQ(m_scene->highlightedEntities().size(), 1U);

	ASSERT_TRUE(m_manager->disableActiveScene());

	EXPECT_FALSE(this->editor().isActive());
	EXPECT_TRUE(m_scene->highlightedEntities().empty());
	EXPECT_TRUE(this->editor().selection().empty());
}

TEST_F(EditorManagerTest, AClickPicksTheNearestBoxUnderThePointerAndMissesBesideIt)
{
	/* Along the line of sight: a box without a collision model in front, the near box, a far box behind it. */
	this->place("Ghost", {0.0F, 0.0F, 4.0F}, 0.0F);
	const auto near = this->place("Near", {0.0F, 0.0F, 0.0F}, 1.0F);
	this->place("Far", {0.0F, 0.0F, -5.0F}, 2.0F);
	/* A box holding the eye is never picked. */
	this->place("Around", {0.0F, 0.0F, EyeDistance}, 0.5F);

	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	const float centre = WindowSize / 2.0F;

	/* A button other than the primary one is not the editor's. */
	EXPECT_FALSE(this->editor().onButtonPress(centre, centre, 1, 0));
	EXPECT_TRUE(this->editor().selection().empty());

	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, 0));
	ASSERT_EQ(this->editor().selection().size(), 1U);
	EXPECT_EQ(this->editor().selection().front(), near);
	EXPECT_EQ(m_scene->highlightedEntities(), this->editor().selection());
	EXPECT_TRUE(this->noticed("Selected entity: 'Near'"));

	/* 2 pixels from the corner the ray passes 3.2 units beside the boxes; with Shift a miss keeps the selection. */
	EXPECT_EQ(this->editor().pickEntity(2.0F, 2.0F), nullptr);
	ASSERT_TRUE(this->editor().onButtonPress(2.0F, 2.0F, 0, Input::ModKeyShift));
	EXPECT_EQ(this->editor().selection().size(), 1U);

	/* Without Shift a miss empties it. */
	ASSERT_TRUE(this->editor().onButtonPress(2.0F, 2.0F, 0, 0));
	EXPECT_TRUE(this->editor().selection().empty());
	EXPECT_TRUE(m_scene->highlightedEntities().empty());

	/* Shift toggles the picked entity in and out. */
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, Input::ModKeyShift));
	EXPECT_TRUE(this->noticed("Added 'Near' (1 selected)"));
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, Input::ModKeyShift));
	EXPECT_TRUE(this->noticed("Deselected 'Near' (0 selected)"));
	EXPECT_TRUE(this->editor().selection().empty());
}

TEST_F(EditorManagerTest, TheXHandleDragMovesTheBoxByTheAxisProjectionOfThePointer)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	const float centre = WindowSize / 2.0F;
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, 0));
	ASSERT_EQ(this->editor().activeEntity(), box);

	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyT, 0, Input::ModKeyShift, false));
	EXPECT_EQ(this->editor().state(), EditorState::Transformation);
	EXPECT_TRUE(this->noticed("Editor: transformation"));

	/* The placement of a logic cycle: at the box, 10 × 0.3 × tan 20° across. */
	m_manager->processEditorLogics();
	ASSERT_TRUE(this->editor().isGizmoVisible());
	const auto scale = EyeDistance * Scenes::Editor::Manager::GizmoScreenFraction * halfViewTangent();
	EXPECT_NEAR(this->editor().gizmo(GizmoMode::Translate).screenScale(), scale, scale * 1.0e-4F);

	/* Halfway along the X arrow, on whichever side of the screen +X shows: only that press starts a drag. */
	const auto side = this->pressXHandle(scale);
	ASSERT_NE(side, 0.0F);
	ASSERT_TRUE(this->editor().isDragging());

	/* The pointer ray of the centre row lies in the plane y = 0 and crosses the X axis at the column's x. */
	for ( const float pixels : {12.0F, -7.0F, 25.0F} )
	{
		SCOPED_TRACE(pixels);

		const auto column = columnOf(0.5F * scale, side) + side * pixels;
		ASSERT_TRUE(this->editor().onPointerMove(column, centre));

		const auto expected = pixels * 2.0F / WindowSize * EyeDistance * halfViewTangent();
		const auto position = box->getWorldCoordinates().position();

		EXPECT_NEAR(position[0], expected, std::abs(expected) * 0.01F);
		EXPECT_NEAR(position[1], 0.0F, 1.0e-4F);
		EXPECT_NEAR(position[2], 0.0F, 1.0e-4F);
	}

	EXPECT_TRUE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));
	EXPECT_FALSE(this->editor().isDragging());
	EXPECT_FALSE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));

	/* A press beside every handle is consumed and starts nothing. */
	ASSERT_TRUE(this->editor().onButtonPress(2.0F, 2.0F, 0, 0));
	EXPECT_FALSE(this->editor().isDragging());
	EXPECT_EQ(this->editor().selection().size(), 1U);
}

TEST_F(EditorManagerTest, AZHandleDragKeepsItsPlaceWhileThePointerRayRunsAlongTheAxis)
{
	/* Off the view axis, so that the Z axis through the box meets no pointer ray but the centre's, which runs along it. */
	constexpr float BoxX{2.0F};
	const auto box = this->place("Box", {BoxX, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	/* The box picked on whichever side of the screen +X shows. */
	const float centre = WindowSize / 2.0F;
	float side = 1.0F;
	ASSERT_TRUE(this->editor().onButtonPress(columnOf(BoxX, side), centre, 0, 0));

	if ( this->editor().activeEntity() != box )
	{
		side = -1.0F;
		ASSERT_TRUE(this->editor().onButtonPress(columnOf(BoxX, side), centre, 0, 0));
	}

	ASSERT_EQ(this->editor().activeEntity(), box);
	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyT, 0, Input::ModKeyShift, false));
	m_manager->processEditorLogics();
	ASSERT_TRUE(this->editor().isGizmoVisible());

	/* The column where the point (BoxX, 0, z) of the Z axis through the box shows: its depth from the eye is 10 − z. */
	const auto columnAt = [side] (float z) {
		return WindowSize / 2.0F + side * BoxX / (EyeDistance - z) / halfViewTangent() * (WindowSize / 2.0F);
	};

	/* The Z arrow points at the eye and is the nearest handle along that ray. */
	ASSERT_TRUE(this->editor().onButtonPress(columnAt(0.6F), centre, 0, 0));
	ASSERT_TRUE(this->editor().isDragging());

	struct Step
	{
		const char * label;
		float column;
		float expectedZ;
	};

	const Step steps[]{
		{"along the axis the pointer is not on it: the box stays", centre, 0.0F},
		{"back at the press", columnAt(0.6F), 0.0F},
		{"further along +Z", columnAt(0.9F), 0.3F},
		{"along the axis again: the box stays where the last step put it", centre, 0.3F},
		{"behind the press", columnAt(0.4F), -0.2F},
	};

	for ( const auto & step : steps )
	{
		SCOPED_TRACE(step.label);

		ASSERT_TRUE(this->editor().onPointerMove(step.column, centre));

		const auto position = box->getWorldCoordinates().position();

		EXPECT_NEAR(position[0], BoxX, 1.0e-4F);
		EXPECT_NEAR(position[1], 0.0F, 1.0e-4F);
		EXPECT_NEAR(position[2], step.expectedZ, 0.02F);
	}

	EXPECT_TRUE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));
}

TEST_F(EditorManagerTest, DragsAndSwitchesOnTheMainThreadBesideTheLogicsAndRenderingThreadsStayConsistent)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	const float centre = WindowSize / 2.0F;
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, 0));
	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyT, 0, Input::ModKeyShift, false));
	m_manager->processEditorLogics();
	const auto scale = this->editor().gizmo(GizmoMode::Translate).screenScale();

	/* The side of the screen +X shows on, found before the threads start. */
	const auto side = this->pressXHandle(scale);
	ASSERT_NE(side, 0.0F);
	ASSERT_TRUE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));

	/* The logics thread as the core runs it: the scene's tick in the logic phase, then the editor's placement. */
	std::atomic_bool stop{false};
	std::atomic< uint64_t > cycles{0};
	std::jthread logics{[&] {
		uint64_t cycle = 0;

		while ( !stop.load() )
		{
			{
				const std::lock_guard< std::mutex > logicLock{m_manager->logicMutex()};
				m_manager->enterLogicCycle();
				m_manager->waitForAnnouncedExclusiveAccesses();

				{
					const std::shared_lock< std::shared_mutex > sceneLock{m_manager->sceneMutex()};

					if ( const auto & scene = m_manager->activeSceneUnlocked(); scene != nullptr )
					{
						scene->processLogics(cycle++, false);
					}
				}

				m_manager->waitForAnnouncedExclusiveAccesses();

				{
					const std::shared_lock< std::shared_mutex > sceneLock{m_manager->sceneMutex()};

					if ( const auto & scene = m_manager->activeSceneUnlocked(); scene != nullptr )
					{
						scene->publishStateForRendering();
					}
				}

				m_manager->leaveLogicCycle();
			}

			m_manager->processEditorLogics();
			cycles.fetch_add(1);
			std::this_thread::sleep_for(1ms);
		}
	}};

	/* The rendering thread as the core runs it: the frame under the shared lock, the editor only while it is on. */
	std::atomic< uint64_t > frames{0};
	std::jthread rendering{[&] {
		auto & renderer = m_harness.renderer();

		while ( !stop.load() )
		{
			static_cast< void >(renderer.beginFrame());
			m_manager->waitForAnnouncedExclusiveAccesses();

			{
				const std::shared_lock< std::shared_mutex > sceneLock{m_manager->sceneMutex()};
				const auto & editor = m_manager->editor();

				renderer.renderFrame(m_manager->activeSceneUnlocked(), nullptr, editor.isActive() ? &editor : nullptr);
			}

			frames.fetch_add(1);
		}
	}};

	/* Presses on the X handle at its current place, drags one way then the other and releases, while the cycles run.
	 * The gizmo follows the box at the logics thread's next placement, so each press waits for a cycle begun after
	 * the previous drag: a press aimed from the box's new place at a gizmo still drawn at the old one would land
	 * beside the handle, or on the Z handle that points at the eye and covers the X shaft's root. Twenty drags take
	 * well under a second; the deadline only bounds a machine so loaded (or instrumented) that each exclusive access
	 * waits long for the other threads. */
	const auto deadline = std::chrono::steady_clock::now() + 60s;
	const auto placedAfterNow = [&] {
		/* The cycle counted next may have placed the gizmo before this call: the one after it has not. */
		const auto target = cycles.load() + 2;

		while ( cycles.load() < target && std::chrono::steady_clock::now() < deadline )
		{
			std::this_thread::sleep_for(1ms);
		}
	};
	size_t drags = 0;
	size_t presses = 0;

	while ( (drags < 20 || cycles.load() < 20) && std::chrono::steady_clock::now() < deadline )
	{
		for ( const float way : {1.0F, -1.0F} )
		{
			placedAfterNow();

			const auto x = box->getWorldCoordinates().position()[0];
			const auto column = columnOf(x + 0.5F * scale, side);

			++presses;
			static_cast< void >(this->editor().onButtonPress(column, centre, 0, 0));

			if ( this->editor().isDragging() )
			{
				static_cast< void >(this->editor().onPointerMove(column + way * 3.0F, centre));
				static_cast< void >(this->editor().onPointerMove(column - way * 2.0F, centre));
				static_cast< void >(this->editor().onButtonRelease(column, centre, 0, 0));
				++drags;
			}
		}
	}

	/* The compass and the editor's gizmos go and come back while frames are drawn. */
	for ( int round = 0; round < 3; ++round )
	{
		EXPECT_TRUE(m_manager->toggleCompassDisplay());
		m_manager->toggleEditorMode();
		EXPECT_FALSE(this->editor().isActive());
		std::this_thread::sleep_for(5ms);
		EXPECT_FALSE(m_manager->toggleCompassDisplay());
		m_manager->toggleEditorMode();
		EXPECT_TRUE(this->editor().isActive());
	}

	stop.store(true);
	logics.join();
	rendering.join();

	/* Every press met the handle where the gizmo was placed. */
	EXPECT_GE(drags, 20U);
	EXPECT_EQ(drags, presses);
	EXPECT_GE(cycles.load(), 20U);
	EXPECT_GT(frames.load(), 0U);
	EXPECT_TRUE(std::isfinite(box->getWorldCoordinates().position()[0]));
	EXPECT_NEAR(box->getWorldCoordinates().position()[1], 0.0F, 1.0e-4F);
	/* The drags ran along X alone, one way then the other: the box stays about its start. */
	EXPECT_NEAR(box->getWorldCoordinates().position()[2], 0.0F, 1.0e-4F);
	EXPECT_LT(std::abs(box->getWorldCoordinates().position()[0]), scale);
}

TEST_F(EditorManagerTest, TheKeyboardSwitchesStateModeAndSpaceWithTheirNotices)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());
	ASSERT_TRUE(this->editor().onButtonPress(WindowSize / 2.0F, WindowSize / 2.0F, 0, 0));
	ASSERT_EQ(this->editor().selection().size(), 1U);

	using Space = Scenes::Editor::Manager::GizmoSpace;

	struct Step
	{
		const char * label;
		int32_t key;
		int32_t modifiers;
		bool repeat;
		bool consumed;
		/* The notice the step adds; null: none. */
		const char * notice;
		EditorState state;
		GizmoMode mode;
		Space space;
		size_t selected;
	};

	constexpr auto Shift = Input::ModKeyShift;
	const Step steps[]{
		{"a repeat changes nothing", Input::KeyR, Shift, true, false, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"R without Shift", Input::KeyR, 0, false, false, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"Shift+G to World", Input::KeyG, Shift, false, true, "Transform space: World", EditorState::Selection, GizmoMode::Translate, Space::World, 1},
		{"Shift+G back to Local", Input::KeyG, Shift, false, true, "Transform space: Local", EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"Shift+R rotates", Input::KeyR, Shift, false, true, "Editor: transformation", EditorState::Transformation, GizmoMode::Rotate, Space::Local, 1},
		{"Shift+S scales, already transforming", Input::KeyS, Shift, false, true, nullptr, EditorState::Transformation, GizmoMode::Scale, Space::Local, 1},
		{"Shift+T translates", Input::KeyT, Shift, false, true, nullptr, EditorState::Transformation, GizmoMode::Translate, Space::Local, 1},
		{"Shift+T again shows nothing", Input::KeyT, Shift, false, true, nullptr, EditorState::Transformation, GizmoMode::Translate, Space::Local, 1},
		{"Shift+Q back to selection", Input::KeyQ, Shift, false, true, "Editor: selection", EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"Shift+Q again shows nothing", Input::KeyQ, Shift, false, true, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"another Shift key", Input::KeyX, Shift, false, false, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 1},
		{"Escape clears the selection", Input::KeyEscape, 0, false, true, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 0},
		{"Escape without a selection is not the editor's", Input::KeyEscape, 0, false, false, nullptr, EditorState::Selection, GizmoMode::Translate, Space::Local, 0},
	};

	for ( const auto & step : steps )
	{
		SCOPED_TRACE(step.label);

		const auto before = m_notifier->notices().size();

		EXPECT_EQ(this->editor().onKeyPress(step.key, 0, step.modifiers, step.repeat), step.consumed);
		EXPECT_EQ(this->editor().state(), step.state);
		EXPECT_EQ(this->editor().gizmoMode(), step.mode);
		EXPECT_EQ(this->editor().gizmoSpace(), step.space);
		EXPECT_EQ(this->editor().selection().size(), step.selected);

		const auto notices = m_notifier->notices();

		if ( step.notice != nullptr )
		{
			ASSERT_EQ(notices.size(), before + 1);
			EXPECT_EQ(notices.back().first, step.notice);
		}
		else
		{
			EXPECT_EQ(notices.size(), before);
		}
	}

	/* The mode changes found their gizmos made at the activation. */
	EXPECT_EQ(m_traces.count(Severity::Warning, "SceneEditorManager", "Failed to create gizmo for new mode."), 0U);
}

TEST_F(EditorManagerTest, AScaleHandleDragScalesByThePointerTravel)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	const float centre = WindowSize / 2.0F;
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, 0));
	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyS, 0, Input::ModKeyShift, false));
	m_manager->processEditorLogics();
	const auto scale = this->editor().gizmo(GizmoMode::Scale).screenScale();

	/* f = 1 + (pixels right − pixels down) × 0.003, at least 0.01; the X handle scales X alone. */
	struct Case
	{
		float right;
		float down;
		float factor;
	};

	const Case cases[]{{100.0F, 0.0F, 1.3F}, {-400.0F, 0.0F, 0.01F}, {50.0F, 50.0F, 1.0F}, {0.0F, -20.0F, 1.06F}};

	for ( const auto & [right, down, factor] : cases )
	{
		SCOPED_TRACE(right);
		SCOPED_TRACE(down);

		float column = columnOf(0.5F * scale, 1.0F);
		ASSERT_TRUE(this->editor().onButtonPress(column, centre, 0, 0));

		if ( !this->editor().isDragging() )
		{
			column = columnOf(0.5F * scale, -1.0F);
			ASSERT_TRUE(this->editor().onButtonPress(column, centre, 0, 0));
		}

		ASSERT_TRUE(this->editor().isDragging());
		ASSERT_TRUE(this->editor().onPointerMove(column + right, centre + down));

		const auto frame = box->getWorldCoordinates();

		EXPECT_NEAR(frame.scalingFactor()[0], factor, 1.0e-4F);
		EXPECT_NEAR(frame.scalingFactor()[1], 1.0F, 1.0e-6F);
		EXPECT_NEAR(frame.scalingFactor()[2], 1.0F, 1.0e-6F);
		EXPECT_NEAR(frame.position().length(), 0.0F, 1.0e-5F) << "a single entity stays at the pivot";

		/* Back to the start, so that each case begins from scale 1. */
		ASSERT_TRUE(this->editor().onPointerMove(column, centre));
		EXPECT_NEAR(box->getWorldCoordinates().scalingFactor()[0], 1.0F, 1.0e-5F);
		ASSERT_TRUE(this->editor().onButtonRelease(column, centre, 0, 0));
	}
}

TEST_F(EditorManagerTest, TheFrameDrawsTheGizmoOfTheTransformingEditorOnly)
{
	this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	const float centre = WindowSize / 2.0F;
	ASSERT_TRUE(this->editor().onButtonPress(centre, centre, 0, 0));
	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyT, 0, Input::ModKeyShift, false));
	m_manager->processEditorLogics();
	const auto scale = this->editor().gizmo(GizmoMode::Translate).screenScale();

	auto & renderer = m_harness.renderer();

	/* The red pixels about the X arrow's tip, on both sides of the centre (the side +X shows on is the view's). */
	const auto redAroundTips = [&] (const Scenes::Editor::Manager * editor) {
		m_scene->publishStateForRendering();
		EXPECT_TRUE(renderer.beginFrame());
		renderer.renderFrame(m_scene, nullptr, editor);

		const auto image = Tests::presentedImage(renderer);
		size_t red = 0;

		for ( const float side : {1.0F, -1.0F} )
		{
			const auto first = static_cast< int >(std::lround(std::min(columnOf(0.7F * scale, side), columnOf(1.0F * scale, side))));
			const auto last = static_cast< int >(std::lround(std::max(columnOf(0.7F * scale, side), columnOf(1.0F * scale, side))));

			for ( int row = static_cast< int >(centre) - 2; row <= static_cast< int >(centre) + 1; ++row )
			{
				for ( int column = first; column <= last; ++column )
				{
					const auto index = (static_cast< size_t >(row) * WindowSize + static_cast< size_t >(column)) * 4;

					if ( index + 2 < image.size() && image[index] > 150 && image[index + 1] < 60 && image[index + 2] < 60 )
					{
						++red;
					}
				}
			}
		}

		return red;
	};

	EXPECT_EQ(redAroundTips(nullptr), 0U);
	EXPECT_GT(redAroundTips(&this->editor()), 0U);
}

TEST_F(EditorManagerTest, AScaleDragScalesASelectedNodeOnceThoughItsSelectedParentCarriesIt)
{
	/* A parent on the X axis and its child 1 unit beside it, both selected: the pivot is their mean. */
	const auto parent = m_scene->root()->createChild("Parent", Frame{Vector3{-0.5F, 0.0F, 0.0F}}, 0);
	ASSERT_NE(parent, nullptr);
	const auto child = parent->createChild("Child", Frame{Vector3{0.0F, 1.0F, 0.0F}}, 0);
	ASSERT_NE(child, nullptr);
	/* A third entity selected, then dropped by the scene: it expires and leaves the count. */
	auto transient = this->place("Transient", {3.0F, 0.0F, 0.0F}, 0.0F);

	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	this->editor().toggleSelection(transient.get());
	this->editor().toggleSelection(parent.get());
	EXPECT_TRUE(this->noticed("Added 'Parent' (2 selected)"));

	m_entities.clear();
	transient.reset();
	ASSERT_TRUE(m_scene->removeStaticEntity("Transient"));

	this->editor().toggleSelection(child.get());
	EXPECT_TRUE(this->noticed("Added 'Child' (2 selected)"));
	ASSERT_EQ(this->editor().activeEntity(), child);

	const auto parentStart = parent->getWorldCoordinates().position();
	const auto childStart = child->getWorldCoordinates().position();

	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyS, 0, Input::ModKeyShift, false));
	m_manager->processEditorLogics();

	/* The gizmo stands at the mean of the two world positions. */
	const auto pivot = (parentStart + childStart) * 0.5F;
	EXPECT_NEAR((this->editor().gizmo(GizmoMode::Scale).frame().position() - pivot).length(), 0.0F, 1.0e-5F);

	/* The centre handle, where the pivot shows; the screen's orientation is the view's: one of the four mirrorings meets it. */
	const auto pivotDistance = EyeDistance - pivot[2];
	const auto toPixel = [&] (float value, float side) {
		return WindowSize / 2.0F + side * (value / pivotDistance) / halfViewTangent() * (WindowSize / 2.0F);
	};

	float column = 0.0F;
	float row = 0.0F;

	for ( const float horizontal : {1.0F, -1.0F} )
	{
		for ( const float vertical : {1.0F, -1.0F} )
		{
			if ( !this->editor().isDragging() )
			{
				column = toPixel(pivot[0], horizontal);
				row = toPixel(pivot[1], vertical);
				ASSERT_TRUE(this->editor().onButtonPress(column, row, 0, 0));
			}
		}
	}

	ASSERT_TRUE(this->editor().isDragging());

	/* 100 pixels right: f = 1.3 for the whole selection, spread from the pivot. */
	ASSERT_TRUE(this->editor().onPointerMove(column + 100.0F, row));

	constexpr float Factor{1.3F};
	const auto parentFrame = parent->getWorldCoordinates();
	const auto childFrame = child->getWorldCoordinates();

	EXPECT_NEAR((parentFrame.position() - (pivot + (parentStart - pivot) * Factor)).length(), 0.0F, 1.0e-4F);
	EXPECT_NEAR((childFrame.position() - (pivot + (childStart - pivot) * Factor)).length(), 0.0F, 1.0e-4F);

	/* The child takes its parent's scaling through the tree, once: not 1.3². */
	for ( size_t axis = 0; axis < 3; ++axis )
	{
		EXPECT_NEAR(parentFrame.scalingFactor()[axis], Factor, 1.0e-4F) << axis;
		EXPECT_NEAR(childFrame.scalingFactor()[axis], Factor, 1.0e-4F) << axis;
	}

	EXPECT_TRUE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));
}

/* Spheres compete with the distance from the eye to their centre, a ray passing within their radius hits them, and one
 * holding the eye is never picked. The spheres beside the centre also say where +X and +Y show. */
TEST_F(EditorManagerTest, ASphereIsPickedWithinItsRadiusAtTheDistanceOfItsCentre)
{
	/* A large sphere whose surface (z = 1) is nearer than the box's face (z = -1.5), but whose centre (z = -3) is farther. */
	const auto large = this->placeSphere("Large", {0.0F, 0.0F, -3.0F}, 4.0F);
	const auto box = this->place("Box", {0.0F, 0.0F, -2.0F}, 0.5F);
	const auto right = this->placeSphere("Right", {3.0F, 0.0F, 0.0F}, 0.5F);
	const auto up = this->placeSphere("Up", {0.0F, 3.0F, 0.0F}, 0.5F);
	this->placeSphere("AroundTheEye", {0.0F, 0.0F, EyeDistance}, 1.0F);

	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());

	struct Case
	{
		const char * label;
		float x;
		float y;
		std::shared_ptr< Scenes::StaticEntity > expected;
	};

	const auto [rightX, rightY] = pixelOf(3.0F, 0.0F);
	const auto [upX, upY] = pixelOf(0.0F, 3.0F);
	/* In the plane of the small spheres a pixel spans 2 × 10 × tan 20° / 96 = 0.076 units: 0.1 is more than a pixel. */
	const auto [insideX, insideY] = pixelOf(3.4F, 0.0F);
	const auto [cornerX, cornerY] = pixelOf(-3.5F, -3.5F);

	const Case cases[]{
		{"the centre: the box, nearer by its centre than the large sphere", WindowSize / 2.0F, WindowSize / 2.0F, box},
		{"+X shows to the right", rightX, rightY, right},
		{"+Y shows up", upX, upY, up},
		{"0.4 from the small sphere's centre, within its radius", insideX, insideY, right},
		{"beside the box, within the large sphere only", pixelOf(1.0F, 1.0F)[0], pixelOf(1.0F, 1.0F)[1], large},
		{"beyond every sphere", cornerX, cornerY, nullptr},
	};

	for ( const auto & [label, x, y, expected] : cases )
	{
		SCOPED_TRACE(label);
		EXPECT_EQ(this->editor().pickEntity(x, y), expected.get()) << "picked at " << x << ", " << y;
	}

	/* A ray just outside the small sphere (0.6 from its centre, radius 0.5, beside no other) passes it. */
	const auto [outsideX, outsideY] = pixelOf(3.6F, 0.0F);
	EXPECT_EQ(this->editor().pickEntity(outsideX, outsideY), nullptr);

	/* The press selects the sphere. */
	ASSERT_TRUE(this->editor().onButtonPress(rightX, rightY, 0, 0));
	ASSERT_EQ(this->editor().selection().size(), 1U);
	EXPECT_EQ(this->editor().selection().front(), right);
}

/* A drag on the Z ring of the rotation gizmo turns the box about its local Z axis (the world's +Z, toward the eye) by
 * the angle the pointer sweeps around the pivot in the plane z = 0, step after step; released, the box keeps it. */
TEST_F(EditorManagerTest, ARotateRingDragTurnsTheBoxByTheAngleThePointerSweepsAroundItsCentre)
{
	const auto box = this->place("Box", {0.0F, 0.0F, 0.0F}, 0.5F);
	m_manager->toggleEditorMode();
	ASSERT_TRUE(this->editor().isActive());
	ASSERT_TRUE(this->editor().onButtonPress(WindowSize / 2.0F, WindowSize / 2.0F, 0, 0));
	ASSERT_TRUE(this->editor().onKeyPress(Input::KeyR, 0, Input::ModKeyShift, false));
	ASSERT_EQ(this->editor().gizmoMode(), GizmoMode::Rotate);
	ASSERT_EQ(this->editor().gizmoSpace(), Scenes::Editor::Manager::GizmoSpace::Local);
	m_manager->processEditorLogics();
	ASSERT_TRUE(this->editor().isGizmoVisible());
	const auto scale = this->editor().gizmo(GizmoMode::Rotate).screenScale();

	/* The pointer at a polar angle around the centre, at a radius of half the gizmo's size in the plane z = 0. */
	const auto pointAt = [scale] (float degrees) {
		const auto radians = degrees * std::numbers::pi_v< float > / 180.0F;

		return pixelOf(0.5F * scale * std::cos(radians), 0.5F * scale * std::sin(radians));
	};

	/* At 45°, inside the Z ring's disc and off the X and Y rings seen edge-on. */
	const auto start = pointAt(45.0F);
	ASSERT_TRUE(this->editor().onButtonPress(start[0], start[1], 0, 0));
	ASSERT_TRUE(this->editor().isDragging());

	/* The total turn is the pointer's angle less its start; a step across ±180° still turns the right way. */
	for ( const float degrees : {75.0F, 135.0F, 200.0F, 20.0F, -60.0F} )
	{
		SCOPED_TRACE(degrees);

		const auto pointer = pointAt(degrees);
		ASSERT_TRUE(this->editor().onPointerMove(pointer[0], pointer[1]));

		const auto frame = box->getWorldCoordinates();
		const auto expected = (degrees - 45.0F) * std::numbers::pi_v< float > / 180.0F;
		const auto & turnedRight = frame.rightVector();
		const auto turned = std::atan2(turnedRight[1], turnedRight[0]);

		EXPECT_NEAR(std::remainder(turned - expected, 2.0F * std::numbers::pi_v< float >), 0.0F, std::abs(expected) * 0.01F) << "turned " << turned;
		EXPECT_NEAR(frame.backwardVector()[2], 1.0F, 1.0e-5F) << "about Z only";
		EXPECT_NEAR(frame.position().length(), 0.0F, 1.0e-5F) << "the pivot stays";
	}

	ASSERT_TRUE(this->editor().onButtonRelease(0.0F, 0.0F, 0, 0));
	const auto kept = box->getWorldCoordinates().rightVector();
	EXPECT_NEAR(std::atan2(kept[1], kept[0]), -105.0F * std::numbers::pi_v< float > / 180.0F, 105.0F * std::numbers::pi_v< float > / 180.0F * 0.01F);
}
