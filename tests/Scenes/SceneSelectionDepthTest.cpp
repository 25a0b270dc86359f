#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/FramebufferPrecisions.hpp"
#include "Graphics/RenderTarget/View.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Graphics/SelectionOutlineTesting.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"

/* The selection outline over a real scene on lavapipe (validation on): the scene draws the depth of its highlighted
 * entity's cube into the outline's depth target, and the composite of that depth over a cleared screen matches a CPU
 * outline of the cube's silhouette, which the test projects itself. */

namespace Ovl::Scenes
{
	namespace
	{
		using Colour = Tests::SelectionOutlineTesting::Colour;
		namespace SelectionOutlineTesting = Tests::SelectionOutlineTesting;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr uint32_t ScreenSize{64};
		constexpr float FieldOfView{90.0F};
		constexpr Colour Background{0.2F, 0.2F, 0.2F};
		/* The default style: a line of 2 pixels of this colour. */
		constexpr Colour LineColour{1.0F, 0.6F, 0.1F};
		constexpr float LineWidth{2.0F};

		/* A cube of side 1 whose centre is 2.5 m in front of a camera at the origin looking down -Z. */
		constexpr float CubeDistance{2.5F};
		constexpr float CubeHalfSide{0.5F};

		/** @brief A rectangle of whole pixels, [x0, x1) x [y0, y1): the pixels whose centres a silhouette covers. */
		struct PixelRectangle
		{
			int64_t x0{0};
			int64_t y0{0};
			int64_t x1{0};
			int64_t y1{0};

			[[nodiscard]]
			bool covers (int64_t x, int64_t y) const noexcept { return x >= x0 && x < x1 && y >= y0 && y < y1; }
		};

		/**
		 * @brief The cube's silhouette through the view matrices of a render state, projected here: its eight corners
		 * taken to the screen, whose bounding rectangle is the silhouette of a cube seen face on (the near face holds the
		 * outermost corners). A pixel is covered when its centre lies inside.
		 */
		[[nodiscard]]
		PixelRectangle
		projectedSilhouette (const Graphics::ViewMatricesInterface & viewMatrices, uint32_t slot)
		{
			const auto transform = viewMatrices.projectionMatrix(slot) * viewMatrices.viewMatrix(slot, false, 0);
			float minimumX = 1.0e9F;
			float minimumY = 1.0e9F;
			float maximumX = -1.0e9F;
			float maximumY = -1.0e9F;

			for ( const float x : {-CubeHalfSide, CubeHalfSide} )
			{
				for ( const float y : {-CubeHalfSide, CubeHalfSide} )
				{
					for ( const float z : {-CubeDistance - CubeHalfSide, -CubeDistance + CubeHalfSide} )
					{
						const auto clip = transform * Base::Math::Vector< 4, float >{x, y, z, 1.0F};
						const float screenX = (clip[0] / clip[3] + 1.0F) * 0.5F * static_cast< float >(ScreenSize);
						const float screenY = (clip[1] / clip[3] + 1.0F) * 0.5F * static_cast< float >(ScreenSize);
						minimumX = std::min(minimumX, screenX);
						minimumY = std::min(minimumY, screenY);
						maximumX = std::max(maximumX, screenX);
						maximumY = std::max(maximumY, screenY);
					}
				}
			}

			/* The first and one past the last pixel whose centre (i + 0.5) lies inside. */
			const auto first = [] (float edge) { return static_cast< int64_t >(std::ceil(edge - 0.5F)); };

			return {first(minimumX), first(minimumY), first(maximumX), first(maximumY)};
		}

		/**
		 * @brief The composite on the CPU: a pixel outside the silhouette at distance d from the nearest covered pixel
		 * centre takes the line colour at clamp(width + 0.5 − d, 0, 1) over the background; inside, the background.
		 */
		[[nodiscard]]
		std::vector< Colour >
		referenceOutline (const PixelRectangle & silhouette)
		{
			std::vector< Colour > pixels(static_cast< size_t >(ScreenSize) * ScreenSize, Background);
			const float reach = LineWidth + 0.5F;

			for ( int64_t y = 0; y < ScreenSize; ++y )
			{
				for ( int64_t x = 0; x < ScreenSize; ++x )
				{
					if ( silhouette.covers(x, y) )
					{
						continue;
					}

					/* The nearest covered centre of a rectangle: the clamped coordinates. */
					const float dx = static_cast< float >(x - std::clamp(x, silhouette.x0, silhouette.x1 - 1));
					const float dy = static_cast< float >(y - std::clamp(y, silhouette.y0, silhouette.y1 - 1));
					const float alpha = std::clamp(reach - std::hypot(dx, dy), 0.0F, 1.0F);
					auto & pixel = pixels[static_cast< size_t >(y) * ScreenSize + static_cast< size_t >(x)];

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						pixel[channel] = alpha * LineColour[channel] + (1.0F - alpha) * Background[channel];
					}
				}
			}

			return pixels;
		}

		class SceneSelectionDepthTest : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "Selection", 100.0F);
					m_screen = m_scene->createRenderToView("Screen", ScreenSize, ScreenSize, Graphics::FramebufferPrecisions{8, 8, 8, 8, 0, 0, 1}, 100.0F, false, false);
					ASSERT_NE(m_screen, nullptr);
					m_screen->viewMatrices().updatePerspectiveViewProperties(static_cast< float >(ScreenSize), static_cast< float >(ScreenSize), FieldOfView, 100.0F);
					m_screen->viewMatrices().updateViewCoordinates(Frame{}, {0.0F, 0.0F, 0.0F});

					m_outline = std::make_unique< Graphics::SelectionOutline >(this->renderer());

					const auto mesh = this->mesh("SelectionCube", this->cube("SelectionCubeGeometry"), this->solid("SelectionSolid", {0.8F, 0.8F, 0.8F, 1.0F}));
					m_crate = m_scene->createStaticEntity("Crate", Frame{Vector3{0.0F, 0.0F, -CubeDistance}});
					ASSERT_NE(m_crate, nullptr);
					m_visual = m_crate->componentBuilder< Component::Visual >("Look").build(mesh, Graphics::RenderableInstance::Lighting::Disabled);
					ASSERT_NE(m_visual, nullptr);
				}

				void
				TearDown () override
				{
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneSelectionDepthTest");
					}

					if ( m_outline != nullptr )
					{
						m_outline->destroy();
					}

					m_visual.reset();
					m_crate.reset();
					m_screen.reset();
					m_scene.reset();
					this->renderer().deferredDestructor().flush();
					Fixture::TearDown();
				}

				/**
				 * @brief One frame as the renderer records it: the scene published and taken, its upload, the depth pass
				 * over the highlights, then (only when it drew) the composite in the screen's pass. The screen's pixels.
				 */
				[[nodiscard]]
				std::vector< Colour >
				drawFrame (bool & depthDrawn)
				{
					m_scene->publishStateForRendering();
					m_scene->beginRenderFrame();
					m_scene->updateVideoMemory(false, false);

					depthDrawn = false;
					const bool recorded = m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						depthDrawn = m_outline->recordDepth(commandBuffer, *m_scene, ScreenSize, ScreenSize, m_screen->viewMatrices());

						const auto clears = Tests::TargetPainter::clearValues({Background[0], Background[1], Background[2], 1.0F});
						commandBuffer.beginRenderPass(*m_screen->framebuffer(), m_screen->renderArea(), clears);

						if ( depthDrawn )
						{
							m_outline->recordComposite(commandBuffer, *m_screen->framebuffer(), ScreenSize, ScreenSize, nullptr, m_screen->viewMatrices(), false);
						}

						commandBuffer.endRenderPass();
					});

					m_scene->endRenderFrame();
					EXPECT_TRUE(recorded);
					m_screen->markRendered();

					if ( !recorded )
					{
						return {};
					}

					return Tests::SelectionOutlineTesting::capturedColours(*m_screen, this->renderer().transferManager(), ScreenSize);
				}

				Audio::Manager m_audio;
				std::unique_ptr< Scene > m_scene;
				std::shared_ptr< Graphics::RenderTarget::View< Graphics::ViewMatrices2DUBO > > m_screen;
				std::unique_ptr< Graphics::SelectionOutline > m_outline;
				std::shared_ptr< StaticEntity > m_crate;
				std::shared_ptr< Component::Visual > m_visual;
		};
	}

	TEST_F(SceneSelectionDepthTest, AHighlightedCubeGetsATwoPixelLineOutsideItsSilhouetteFromItsOwnDepth)
	{
		m_scene->setHighlightedEntity(m_crate);

		bool depthDrawn = false;
		const auto pixels = this->drawFrame(depthDrawn);
		ASSERT_TRUE(depthDrawn);

		const auto silhouette = projectedSilhouette(m_screen->viewMatrices(), m_scene->renderReadSlot());
		/* A sound silhouette well inside the screen, so that the whole line shows. */
		ASSERT_GT(silhouette.x1 - silhouette.x0, 8);
		ASSERT_GT(silhouette.x0, 4);
		ASSERT_LT(silhouette.x1, ScreenSize - 4);
		SelectionOutlineTesting::expectImage(pixels, referenceOutline(silhouette), ScreenSize);
		/* No error: the depth pass bound every set its program declares. */
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(SceneSelectionDepthTest, NothingIsDrawnWithoutAHighlightOrWhenTheOnlyInstanceIsBroken)
	{
		/* Nothing highlighted: no depth pass, no composite. */
		bool depthDrawn = true;
		auto pixels = this->drawFrame(depthDrawn);
		EXPECT_FALSE(depthDrawn);
		SelectionOutlineTesting::expectImage(pixels, std::vector< Colour >(pixels.size(), Background), ScreenSize);

		/* Highlighted, but its instance is broken: the scene draws nothing and says so. */
		m_scene->setHighlightedEntity(m_crate);
		m_visual->getRenderableInstance()->enableFlag(Graphics::RenderableInstance::Abstract::BrokenState);
		pixels = this->drawFrame(depthDrawn);
		EXPECT_FALSE(depthDrawn);
		SelectionOutlineTesting::expectImage(pixels, std::vector< Colour >(pixels.size(), Background), ScreenSize);

		/* Sound again: the outline comes back. */
		m_visual->getRenderableInstance()->disableFlag(Graphics::RenderableInstance::Abstract::BrokenState);
		pixels = this->drawFrame(depthDrawn);
		EXPECT_TRUE(depthDrawn);
		SelectionOutlineTesting::expectImage(pixels, referenceOutline(projectedSilhouette(m_screen->viewMatrices(), m_scene->renderReadSlot())), ScreenSize);
	}
}
