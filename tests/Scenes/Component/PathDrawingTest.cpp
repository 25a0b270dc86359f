/*
 * Renders a polyline through the real scene and renderer, reads the presented image back, and
 * checks it against distances computed on the CPU. The fixture brings up the renderer, resource
 * services, scene and camera in that order, and the test then draws frames until some pixel is
 * lit. The same points are projected into pixel coordinates by plain matrix arithmetic, so the
 * reference does not depend on how the ribbon's geometry is built. Pixels near the line must be
 * lit, pixels well away must be dark, and no error may have been traced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

/*
 * A path drawn by the scene on a window-less swap chain over lavapipe (validation on): its ribbon, 3 pixels wide on each
 * side with round joins, must cover what the test projects of its polyline itself, within one pixel.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr uint32_t FrameSize{128};
		// Used both to place the camera and to build the view transform in projected(), so the
		// drawn image and the reference move together.
		constexpr float EyeDistance{6.0F};
		constexpr float HalfWidthPixels{3.0F};

		/* The distance from a point to a segment, in the plane. */
		[[nodiscard]]
		float
		distanceToSegment (const std::array< float, 2 > & point, const std::array< float, 2 > & from, const std::array< float, 2 > & to)
		{
			const float dx = to[0] - from[0];
			const float dy = to[1] - from[1];
			const float lengthSquared = dx * dx + dy * dy;
			// Clamping t keeps the nearest point on the segment, which gives round ends. From
			// (0,0) to (10,0), the point (13,4) has t = 1.3, clamped to 1, so the distance is
			// hypot(3,4) = 5. A zero-length segment takes t = 0 and avoids dividing by zero.
			const float t = lengthSquared > 0.0F ? std::clamp(((point[0] - from[0]) * dx + (point[1] - from[1]) * dy) / lengthSquared, 0.0F, 1.0F) : 0.0F;

			return std::hypot(point[0] - (from[0] + t * dx), point[1] - (from[1] + t * dy));
		}

		class PathDrawingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// The size must be in the settings before start(); the assertions on the swap
					// chain below confirm that it was taken up.
					auto & settings = m_renderer.platform().settings();
					settings.set< int >("Core/Video/Window/Width", static_cast< int >(FrameSize));
					settings.set< int >("Core/Video/Window/Height", static_cast< int >(FrameSize));

					// A failed assertion here leaves SetUp at once and skips the test body, but
					// GoogleTest still runs TearDown, which therefore has to cope with a
					// half-built fixture.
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
					// The camera is only moved, never turned; projected() relies on this when it
					// uses a bare translation as the view matrix.
					m_camera->move(Frame{Vector3{0.0F, 0.0F, EyeDistance}});
				}

				void
				TearDown () override
				{
					// The device is null if start-up failed early. Otherwise the GPU must finish
					// before the objects it may still be reading are released.
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("PathDrawingTest");
					}

					m_entity.reset();
					m_camera.reset();
					m_scene.reset();
					m_input.reset();
					// Flushed after the resets, so that destruction they deferred is carried out
					// while the renderer is still alive.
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

					// A failure here returns from this helper only; the calling loop carries on.
					ASSERT_TRUE(this->renderer().beginFrame());
					this->renderer().renderFrame(m_scene, nullptr, nullptr);
				}

				/** @brief The polyline's points (entity space) in pixel coordinates, through the chain's own projection. */
				[[nodiscard]]
				std::vector< std::array< float, 2 > >
				projected (const std::vector< Vector3 > & points, const Vector3 & entityPosition)
				{
					const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
					// Moving the world by -6 along z is the inverse of the camera's placement.
					const auto transform = projection * Matrix4::translation(-Vector3{0.0F, 0.0F, EyeDistance});
					std::vector< std::array< float, 2 > > result;

					for ( const auto & point : points )
					{
						const auto world = point + entityPosition;
						// Dividing by clip[3] applies the perspective; the result is then scaled
						// to the frame, so -1 becomes 0, 0 becomes 64 and 1 becomes 128.
						const Vector4 clip = transform * Vector4{world[0], world[1], world[2], 1.0F};

						/* Pixel centres sit at (column + 0.5, row + 0.5); row 0 is at -1 in normalised coordinates. */
						result.push_back({(clip[0] / clip[3] + 1.0F) * 0.5F * static_cast< float >(FrameSize), (clip[1] / clip[3] + 1.0F) * 0.5F * static_cast< float >(FrameSize)});
					}

					return result;
				}

				// Declared first, so it is constructed before the renderer and destroyed after it.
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

	TEST_F(PathDrawingTest, TheRibbonCoversTheProjectedPolylineWithinOnePixel)
	{
		const Vector3 position{0.5F, 0.0F, 0.0F};
		m_entity = m_scene->createStaticEntity("Road", Frame{position});
		ASSERT_NE(m_entity, nullptr);

		const auto path = m_entity->componentBuilder< Component::Path >("Route").build(&this->resources());
		ASSERT_NE(path, nullptr);
		ASSERT_NE(path->material(), nullptr);
		ASSERT_NE(path->getRenderableInstance(), nullptr);
		// The material may still be loading when build() returns, so its settings wait for it.
		ASSERT_TRUE(Tests::eventually([&path] { return path->material()->isLoaded(); }));

		path->material()->setWidth(HalfWidthPixels, true);
		path->material()->setJoins(true, 4.0F);

		/* A bent line in the camera's plane of view, its corners well inside the frame. */
		const std::vector< Vector3 > points{{-2.0F, -1.0F, 0.0F}, {-0.5F, 1.2F, 0.0F}, {0.8F, -0.6F, 0.0F}, {1.5F, 0.4F, -1.0F}};
		path->setPolyline(points, false);

		/* Frames until the instance is ready and drawn (its programs are made on the first frames). */
		std::vector< uint8_t > image;
		size_t drawn = 0;

		// Stops at the first frame with a lit pixel, or after eight; image keeps the last frame
		// read.
		for ( int frame = 0; frame < 8 && drawn == 0; ++frame )
		{
			this->renderOneFrame();
			image = Tests::presentedImage(this->renderer());
			drawn = 0;

			// Four bytes per pixel, the fourth being ignored. An empty image gives no iterations
			// and leaves drawn at zero.
			for ( size_t pixel = 0; pixel + 3 < image.size(); pixel += 4 )
			{
				drawn += (image[pixel] > 8 || image[pixel + 1] > 8 || image[pixel + 2] > 8) ? 1 : 0;
			}
		}

		ASSERT_GT(drawn, 0U) << "the path was never drawn";
		// Guards the indexing below: the last pixel starts at byte 65532 of 65536.
		ASSERT_EQ(image.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		// The last point is 7 units from the eye, not 6, so the perspective divide affects where
		// it lands.
		const auto corners = this->projected(points, position);
		size_t inside = 0;

		for ( uint32_t row = 0; row < FrameSize; ++row )
		{
			for ( uint32_t column = 0; column < FrameSize; ++column )
			{
				const std::array< float, 2 > centre{static_cast< float >(column) + 0.5F, static_cast< float >(row) + 0.5F};
				float distance = std::numeric_limits< float >::max();

				// Four corners give three segments; none leads back to the first point, matching
				// an open line.
				for ( size_t index = 0; index + 1 < corners.size(); ++index )
				{
					distance = std::min(distance, distanceToSegment(centre, corners[index], corners[index + 1]));
				}

				// Rows are tightly packed: row 2, column 3 starts at (2 * 128 + 3) * 4 = 1036.
				const size_t offset = (static_cast< size_t >(row) * FrameSize + column) * 4;
				// Same threshold as the drawn count. With a half width of 3, distances up to 2
				// must be lit and from 4 upwards dark; the band between is left unchecked because
				// edge coverage may differ there.
				const bool lit = image[offset] > 8 || image[offset + 1] > 8 || image[offset + 2] > 8;

				/* Round joins and caps: the ribbon is every point within the half width of the polyline. */
				if ( distance <= HalfWidthPixels - 1.0F )
				{
					++inside;
					EXPECT_TRUE(lit) << "pixel (" << column << ", " << row << ") lies " << distance << " px from the polyline and is not drawn";
				}
				else if ( distance >= HalfWidthPixels + 1.0F )
				{
					EXPECT_FALSE(lit) << "pixel (" << column << ", " << row << ") lies " << distance << " px from the polyline and is drawn";
				}
			}
		}

		// Without this, a polyline projected outside the frame would leave no pixel required to be
		// lit.
		EXPECT_GT(inside, 200U) << "the reference covers too little to tell";

		size_t errors = 0;

		// Covers errors traced since the fixture was constructed, set-up included, but not those
		// from TearDown.
		for ( const auto & entry : m_traces.entries() )
		{
			errors += entry.severity == Base::Severity::Error ? 1 : 0;
		}

		EXPECT_EQ(errors, 0U);
	}
}
