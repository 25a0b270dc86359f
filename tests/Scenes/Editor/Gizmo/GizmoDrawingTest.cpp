#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Scenes/Editor/Gizmo/Rotate.hpp"
#include "Scenes/Editor/Gizmo/Scale.hpp"
#include "Scenes/Editor/Gizmo/Translate.hpp"
#include "Support/Eventually.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"

/* The editor gizmos over a started window-less renderer (lavapipe, validation on): their creation, their hit tests once
 * created, and their drawing into a small offscreen target read back. */

using namespace Ovl;
using namespace Ovl::Scenes::Editor::Gizmo;
using Base::Severity;
using Vector3 = Abstract::Vector3;

namespace
{
	constexpr uint32_t TargetSize{64};
	constexpr Tests::Offscreen::Color ClearColor{0.2F, 0.2F, 0.2F, 1.0F};

	class GizmoDrawingTest : public Tests::Offscreen::RendererTest
	{
		protected:

			GizmoDrawingTest () noexcept : RendererTest{TargetSize, TargetSize} { }

			void
			SetUp () override
			{
				ASSERT_FALSE(m_scratch.path().empty());
				m_environment.redirectHome(m_scratch.path().string());
				ASSERT_TRUE(m_harness.platform().primaryServices().initialize());

				RendererTest::SetUp();

				if ( this->HasFatalFailure() )
				{
					return;
				}

				m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();
				Graphics::Geometry::declareContainers(m_harness.resources());
				ASSERT_TRUE(m_harness.resources().initialize());

				m_view.updatePerspectiveViewProperties(TargetSize, TargetSize, 60.0F, 1000.0F);
			}

			void
			TearDown () override
			{
				m_translate.destroy();
				m_rotate.destroy();
				m_scale.destroy();

				auto & manager = m_harness.resources();

				if ( manager.usable() )
				{
					manager.stopBackgroundWork();
					static_cast< void >(manager.unloadUnusedResources());
					static_cast< void >(manager.terminate());
				}

				RendererTest::TearDown();
			}

			[[nodiscard]]
			bool
			create (Abstract & gizmo)
			{
				return gizmo.create(this->renderer(), m_harness.resources(), m_offscreen->renderTarget());
			}

			/** @brief Waits until the device holds every piece of the gizmo. */
			template< typename gizmo_t >
			[[nodiscard]]
			static bool
			piecesOnDevice (const gizmo_t & gizmo)
			{
				return Tests::eventually([&gizmo] {
					for ( size_t index = 0; index < gizmo_t::PieceCount; ++index )
					{
						if ( gizmo.piece(index) == nullptr || !gizmo.piece(index)->isLoaded() )
						{
							return false;
						}
					}

					return true;
				});
			}

			/**
			 * @brief The gizmo seen from 10 units along +Z, its screen scale set as the editor does but with a screen
			 * fraction of 0.8 (the editor's 0.3 leaves shafts thinner than a pixel in so small a target).
			 */
			[[nodiscard]]
			Tests::Offscreen::Image
			draw (Abstract & gizmo)
			{
				const Vector3 camera{0, 0, 10};
				m_view.updateViewCoordinates(Base::Math::CartesianFrame< float >{camera}, {});
				gizmo.updateScreenScale(camera, std::numbers::pi_v< float > / 3.0F, 0.8F);

				return m_offscreen->draw(ClearColor, [this, &gizmo] (const Vulkan::CommandBuffer & commandBuffer) {
					m_offscreen->renderTarget()->setViewport(commandBuffer);
					gizmo.render(commandBuffer, m_view);
				});
			}

			/** @brief How many pixels are near a colour. */
			[[nodiscard]]
			static size_t
			countNear (const Tests::Offscreen::Image & frame, const Tests::Offscreen::Color & color)
			{
				size_t count = 0;

				for ( uint32_t y = 0; y < TargetSize; ++y )
				{
					for ( uint32_t x = 0; x < TargetSize; ++x )
					{
						const auto pixel = Tests::Offscreen::pixelAt(frame, x, y);
						bool near = true;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							near = near && std::abs(static_cast< int >(pixel[channel]) - static_cast< int >(Tests::Offscreen::toStep(color[channel]))) <= 2;
						}

						count += near ? 1 : 0;
					}
				}

				return count;
			}

			Tests::TraceCapture m_traces;
			Tests::ScratchDirectory m_scratch;
			Tests::ScopedEnvironment m_environment;
			Graphics::ViewMatrices2DUBO m_view;
			Translate m_translate;
			Rotate m_rotate;
			Scale m_scale;
	};
}

TEST_F(GizmoDrawingTest, TheThreeGizmosAreCreatedOnceAndRecreatedFromTheStoredPieces)
{
	ASSERT_TRUE(this->create(m_translate));
	ASSERT_TRUE(this->create(m_rotate));
	ASSERT_TRUE(this->create(m_scale));
	EXPECT_EQ(m_traces.count(Severity::Info, "GizmoTranslate", "Translation gizmo created."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Info, "GizmoRotate", "Rotation gizmo created."), 1U);
	EXPECT_EQ(m_traces.count(Severity::Info, "GizmoScale", "Scale gizmo created."), 1U);

	EXPECT_EQ(m_translate.piece(5)->name(), "+GizmoTipZ");
	EXPECT_EQ(m_rotate.piece(1)->name(), "+GizmoRotateY");
	EXPECT_EQ(m_scale.piece(6)->name(), "+GizmoScaleCenter");

	/* A second creation touches neither the pieces nor the program. */
	const auto shaft = m_translate.piece(0);
	const auto program = m_translate.program();
	ASSERT_TRUE(this->create(m_translate));
	EXPECT_EQ(m_translate.piece(0), shaft);
	EXPECT_EQ(m_translate.program(), program);
	EXPECT_EQ(m_traces.count(Severity::Info, "GizmoTranslate", "Translation gizmo created."), 1U);

	/* Destroyed, then created again: the same stored geometry. */
	m_translate.setScreenScale(2.5F);
	m_translate.destroy();
	EXPECT_FALSE(m_translate.isCreated());
	EXPECT_EQ(m_translate.piece(0), nullptr);
	EXPECT_FLOAT_EQ(m_translate.screenScale(), 2.5F);
	ASSERT_TRUE(this->create(m_translate));
	EXPECT_EQ(m_translate.piece(0), shaft);
}

TEST_F(GizmoDrawingTest, ACreatedGizmoHitsWorldAlignedBoxesWhateverItsTurn)
{
	ASSERT_TRUE(this->create(m_translate));

	/* Turned a quarter about Y in its own space: the boxes still follow the world's axes. */
	Abstract::Frame frame{Vector3{5, 0, 0}, Vector3{0, -1, 0}, Vector3{0, 0, 1}};
	frame.yaw(std::numbers::pi_v< float > / 2.0F, true);
	m_translate.setFrame(frame);
	m_translate.setScreenScale(2.0F);

	EXPECT_EQ(m_translate.hitTest({{6.0F, 5.0F, 0.0F}, {6.0F, -5.0F, 0.0F}}), AxisX);
	EXPECT_EQ(m_translate.hitTest({{5.0F, 5.0F, 1.0F}, {5.0F, -5.0F, 1.0F}}), AxisZ);
	EXPECT_EQ(m_translate.hitTest({{1.0F, 5.0F, 0.0F}, {1.0F, -5.0F, 0.0F}}), None);
}

TEST_F(GizmoDrawingTest, HoveringAnAxisLightensItsPiecesAndLeavesTheOthers)
{
	ASSERT_TRUE(this->create(m_translate));
	ASSERT_TRUE(piecesOnDevice(m_translate));

	constexpr Tests::Offscreen::Color Red{1, 0, 0, 1};
	constexpr Tests::Offscreen::Color Green{0, 1, 0, 1};
	/* Moved towards white by 1.6 − 1. */
	constexpr Tests::Offscreen::Color LightRed{1, 0.6F, 0.6F, 1};

	const auto plain = this->draw(m_translate);
	ASSERT_TRUE(plain.isValid());

	/* Seen along −Z, the X and Y arrows show; the Z arrow points at the eye. */
	const auto red = countNear(plain, Red);
	const auto green = countNear(plain, Green);
	EXPECT_GT(red, 10U);
	EXPECT_GT(green, 10U);
	EXPECT_EQ(countNear(plain, LightRed), 0U);

	m_translate.setHovered(AxisX);
	const auto hovered = this->draw(m_translate);

	EXPECT_EQ(countNear(hovered, Red), 0U);
	/* Lightened and enlarged by 1.2: at least as many pixels as before. */
	EXPECT_GE(countNear(hovered, LightRed), red);
	EXPECT_EQ(countNear(hovered, Green), green);
}
