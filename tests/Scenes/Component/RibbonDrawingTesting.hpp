#pragma once

/* The fixture of the ribbon drawing tests: paths and beams drawn by a scene on lavapipe and read back. */

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/Containers.hpp"
#include "Graphics/Material/PathResource.hpp"
#include "Graphics/Renderable/Containers.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Input/Manager.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Path.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/Eventually.hpp"
#include "Support/PixelSegments.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Scenes::Component::Testing
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Vector4 = Base::Math::Vector< 4, float >;
	using Matrix4 = Base::Math::Matrix< 4, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t FrameSize{128};
	constexpr float EyeDistance{6.0F};
	constexpr float HalfWidthPixels{3.0F};
	/* The half width of the debug paths: 4 pixels across. */
	constexpr float DebugHalfWidth{2.0F};

	/* The distance from a point to a segment, in the plane. */
	[[nodiscard]]
	inline
	float
	distanceToSegment (const std::array< float, 2 > & point, const std::array< float, 2 > & from, const std::array< float, 2 > & to)
	{
		const float dx = to[0] - from[0];
		const float dy = to[1] - from[1];
		const float lengthSquared = dx * dx + dy * dy;
		const float t = lengthSquared > 0.0F ? std::clamp(((point[0] - from[0]) * dx + (point[1] - from[1]) * dy) / lengthSquared, 0.0F, 1.0F) : 0.0F;

		return std::hypot(point[0] - (from[0] + t * dx), point[1] - (from[1] + t * dy));
	}

	/**
	 * @brief A window-less swap chain of FrameSize pixels a side over lavapipe, a resource manager holding the
	 * containers of the ribbons' resources, and an enabled scene whose default camera stands EyeDistance in front of
	 * the origin, looking at it down -Z.
	 */
	class RibbonDrawingFixture : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				auto & settings = m_renderer.platform().settings();
				settings.set< int >("Core/Video/Window/Width", static_cast< int >(FrameSize));
				settings.set< int >("Core/Video/Window/Height", static_cast< int >(FrameSize));

				ASSERT_TRUE(m_renderer.start());
				ASSERT_TRUE(m_environment.servicesUp());
				m_environment.start([] (Resources::Manager & resources) {
					resources.declareContainer< Graphics::ImageResource >("Image manager", "Images");
					resources.declareContainer< Graphics::TextureResource::Texture2D >("Texture 2D manager", "Images");
					Graphics::Geometry::declareContainers(resources);
					Graphics::Material::declareContainers(resources);
					Graphics::Renderable::declareContainers(resources);
				});
				this->resources().setGraphicsRenderer(&this->renderer());

				ASSERT_NE(this->renderer().swapChain(), nullptr);
				ASSERT_EQ(this->renderer().swapChain()->width(), FrameSize);
				ASSERT_EQ(this->renderer().swapChain()->height(), FrameSize);

				this->renderer().createDefaultResources(this->resources());
				m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
				m_scene = std::make_shared< Scene >(this->renderer(), m_audio, "Paths", 100.0F);
				ASSERT_TRUE(m_scene->enable(*m_input, settings));

				const auto cameraNode = m_scene->root()->findChild("DefaultCameraNode");
				ASSERT_NE(cameraNode, nullptr);
				m_camera = std::dynamic_pointer_cast< Component::Camera >(cameraNode->getComponent("DefaultCamera"));
				ASSERT_NE(m_camera, nullptr);
				m_camera->move(Frame{Vector3{0.0F, 0.0F, EyeDistance}});
			}

			void
			TearDown () override
			{
				if ( this->renderer().device() != nullptr )
				{
					this->renderer().device()->waitIdle("RibbonDrawingTest");
				}

				m_entity.reset();
				m_camera.reset();
				m_scene.reset();
				m_input.reset();
				this->renderer().deferredDestructor().flush();
				this->renderer().clearDefaultResources();

				if ( m_environment.servicesUp() )
				{
					this->resources().setGraphicsRenderer(nullptr);
					m_environment.stop();
				}
			}

			[[nodiscard]] Graphics::Renderer & renderer () noexcept { return m_renderer.renderer(); }
			[[nodiscard]] Resources::Manager & resources () const { return m_environment.manager(); }

			/** @brief One frame as the two threads make it: the scene published, then begun, rendered and presented. */
			void
			renderOneFrame ()
			{
				m_scene->publishStateForRendering();

				ASSERT_TRUE(this->renderer().beginFrame());
				this->renderer().renderFrame(m_scene, nullptr, nullptr);
			}

			/** @brief The polyline's points (entity space) in pixel coordinates, through the chain's own projection. */
			[[nodiscard]]
			std::vector< std::array< float, 2 > >
			projected (const std::vector< Vector3 > & points, const Vector3 & entityPosition)
			{
				const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
				const auto transform = projection * Matrix4::translation(-Vector3{0.0F, 0.0F, EyeDistance});
				std::vector< std::array< float, 2 > > result;

				for ( const auto & point : points )
				{
					const auto world = point + entityPosition;
					const Vector4 clip = transform * Vector4{world[0], world[1], world[2], 1.0F};

					/* Pixel centres sit at (column + 0.5, row + 0.5); row 0 is at -1 in normalised coordinates. */
					result.push_back({(clip[0] / clip[3] + 1.0F) * 0.5F * static_cast< float >(FrameSize), (clip[1] / clip[3] + 1.0F) * 0.5F * static_cast< float >(FrameSize)});
				}

				return result;
			}

			/** @brief Frames until something is drawn (the instance's programs are made on the first frames); the last image. */
			[[nodiscard]]
			std::vector< uint8_t >
			renderUntilDrawn ()
			{
				std::vector< uint8_t > image;

				for ( int frame = 0; frame < 8; ++frame )
				{
					this->renderOneFrame();
					image = Tests::presentedImage(this->renderer());

					for ( size_t pixel = 0; pixel < static_cast< size_t >(FrameSize) * FrameSize; ++pixel )
					{
						if ( isLit(image, pixel) )
						{
							return image;
						}
					}
				}

				ADD_FAILURE() << "nothing was ever drawn";

				return image;
			}

			/** @brief Whether a pixel (row-major index) holds more than the black clear colour. */
			[[nodiscard]]
			static bool
			isLit (const std::vector< uint8_t > & image, size_t pixel)
			{
				const size_t offset = pixel * 4;

				return offset + 3 < image.size() && (image[offset] > 8 || image[offset + 1] > 8 || image[offset + 2] > 8);
			}

			/**
			 * @brief Expects every pixel centre within `inner` pixels of the projected polyline lit and every one beyond
			 * `outer` dark; at least `minimum` pixels must fall within `inner`.
			 */
			void
			expectCoverage (const std::vector< uint8_t > & image, const std::vector< std::array< float, 2 > > & corners, float inner, float outer, size_t minimum)
			{
				ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

				size_t inside = 0;

				for ( uint32_t row = 0; row < FrameSize; ++row )
				{
					for ( uint32_t column = 0; column < FrameSize; ++column )
					{
						const std::array< float, 2 > centre{static_cast< float >(column) + 0.5F, static_cast< float >(row) + 0.5F};
						float distance = std::numeric_limits< float >::max();

						for ( size_t index = 0; index + 1 < corners.size(); ++index )
						{
							distance = std::min(distance, distanceToSegment(centre, corners[index], corners[index + 1]));
						}

						const bool lit = isLit(image, static_cast< size_t >(row) * FrameSize + column);

						if ( distance <= inner )
						{
							++inside;
							EXPECT_TRUE(lit) << "pixel (" << column << ", " << row << ") lies " << distance << " px from the polyline and is not drawn";
						}
						else if ( distance >= outer )
						{
							EXPECT_FALSE(lit) << "pixel (" << column << ", " << row << ") lies " << distance << " px from the polyline and is drawn";
						}
					}
				}

				EXPECT_GE(inside, minimum) << "the reference covers too little to tell";
			}

			/** @brief A frame for each render-state slot: every slot holds the last points, colour and style. */
			void
			settleSlots ()
			{
				for ( uint32_t frame = 0; frame < 3; ++frame )
				{
					this->renderOneFrame();
				}
			}

			/** @brief A path on a new entity at the origin, drawn by the renderer's debug overlay 4 pixels wide in grey 0.5. */
			[[nodiscard]]
			std::shared_ptr< Component::Path >
			debugPath (const std::string & name)
			{
				m_entity = m_scene->createStaticEntity(name, Frame{});
				EXPECT_NE(m_entity, nullptr);

				if ( m_entity == nullptr )
				{
					return nullptr;
				}

				auto path = m_entity->componentBuilder< Component::Path >("Debug").build(&this->resources());
				EXPECT_NE(path, nullptr);

				if ( path == nullptr || path->material() == nullptr || !Tests::eventually([&path] { return path->material()->isLoaded(); }) )
				{
					ADD_FAILURE() << "the path has no loaded material";

					return nullptr;
				}

				path->material()->setWidth(DebugHalfWidth, true);
				path->setDebugColor({0.5F, 0.5F, 0.5F, 1.0F});
				path->setDebugMode(true);

				return path;
			}

			/**
			 * @brief Expects every channel of every pixel centre within a pixel of the projected polyline (away from its
			 * corners) at 128 ± 2 (0.5 through the sRGB chain) and nothing drawn beyond 3 pixels; at least `minimum`
			 * pixels checked for the colour.
			 */
			void
			expectDebugColour (const std::vector< uint8_t > & image, const std::vector< std::array< float, 2 > > & corners, size_t minimum)
			{
				ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);
				std::vector< Tests::PixelSegment > segments;

				for ( size_t index = 0; index + 1 < corners.size(); ++index )
				{
					segments.push_back({corners[index], corners[index + 1]});
				}

				size_t onSegment = 0;

				for ( uint32_t row = 0; row < FrameSize; ++row )
				{
					for ( uint32_t column = 0; column < FrameSize; ++column )
					{
						const auto pixel = static_cast< size_t >(row) * FrameSize + column;
						const float distance = Tests::distanceToSegments(static_cast< float >(column) + 0.5F, static_cast< float >(row) + 0.5F, segments);

						/* The flat ends and the joins are left out: only the body of each segment is sure to be covered. */
						const bool nearCorner = std::ranges::any_of(corners, [&] (const std::array< float, 2 > & corner) {
							return std::hypot(static_cast< float >(column) + 0.5F - corner[0], static_cast< float >(row) + 0.5F - corner[1]) < DebugHalfWidth + 0.5F;
						});

						if ( distance <= DebugHalfWidth - 1.0F && !nearCorner )
						{
							++onSegment;

							for ( size_t channel = 0; channel < 3; ++channel )
							{
								EXPECT_NEAR(image[pixel * 4 + channel], 128, 2) << "pixel (" << column << ", " << row << "), channel " << channel;
							}
						}
						else if ( distance >= DebugHalfWidth + 1.0F )
						{
							EXPECT_FALSE(isLit(image, pixel)) << "pixel (" << column << ", " << row << ") lies " << distance << " px from the path and is drawn";
						}
					}
				}

				EXPECT_GE(onSegment, minimum) << "the reference covers too little to tell";
			}

			/** @brief The errors traced so far. */
			[[nodiscard]]
			size_t
			errorCount () const
			{
				size_t errors = 0;

				for ( const auto & entry : m_traces.entries() )
				{
					errors += entry.severity == Base::Severity::Error ? 1 : 0;
				}

				return errors;
			}

			Tests::TraceCapture m_traces;
			Tests::RendererHarness m_renderer{{"--window-less"}};
			mutable Tests::ResourcesEnvironment m_environment;
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::shared_ptr< Scene > m_scene;
			std::shared_ptr< Component::Camera > m_camera;
			std::shared_ptr< StaticEntity > m_entity;
	};
}
