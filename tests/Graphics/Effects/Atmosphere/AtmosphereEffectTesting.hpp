#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/ComponentBuilder.hpp"

/*
 * What the atmosphere effects' tests share: the camera fixture of the camera effects with a camera placed in the world
 * (looking down −Z, a 90° vertical field of view, Vulkan depth, near 0.1 m and far 1000 m), the CPU side of its view
 * reconstruction in double precision, and the scene's sun on a node of its own, published for render state 0.
 */

namespace Ovl::Graphics::Effects::Atmosphere::Testing
{
	using namespace Camera::Testing;

	class AtmosphereEffectTest : public CameraEffectTest
	{
		protected:

			AtmosphereEffectTest (uint32_t width, uint32_t height) noexcept
				: CameraEffectTest{width, height},
				m_projection{
					static_cast< double >(height) / width, 0.0, 0.0, 0.0,
					0.0, -1.0, 0.0, 0.0,
					0.0, 0.0, 1000.0 / (0.1 - 1000.0), -1.0,
					0.0, 0.0, 0.1 * 1000.0 / (0.1 - 1000.0), 0.0}
			{

			}

			void
			TearDown () override
			{
				m_sun.reset();
				m_sunNode.reset();
				m_placedView.reset();

				CameraEffectTest::TearDown();
			}

			/** @brief The view-reconstruction block of the camera at that position; null with a test failure when it cannot be made. */
			const Vulkan::UniformBufferObject *
			placeCamera (const glm::dvec3 & position)
			{
				m_cameraPosition = position;
				m_placedView = std::make_unique< Vulkan::UniformBufferObject >(this->renderer().device(), ViewReconstructionGLSL::UniformBlockBytes, 0, true);

				Base::Math::Matrix< 4, float > projection;
				Base::Math::Matrix< 4, float > view;
				const auto * values = glm::value_ptr(m_projection);

				for ( size_t index = 0; index < 16; ++index )
				{
					projection[index] = static_cast< float >(values[index]);
					view[index] = index % 5 == 0 ? 1.0F : 0.0F;
				}

				view[12] = static_cast< float >(-position.x);
				view[13] = static_cast< float >(-position.y);
				view[14] = static_cast< float >(-position.z);

				const auto block = PostProcessor::viewReconstruction(projection, view, {static_cast< float >(position.x), static_cast< float >(position.y), static_cast< float >(position.z)});

				if ( !m_placedView->createOnHardware() || !IndirectPostProcessEffect::updateUniformBufferData(*m_placedView, block.block.data(), sizeof(block.block)) )
				{
					ADD_FAILURE() << "no view-reconstruction block";

					return nullptr;
				}

				return m_placedView.get();
			}

			/** @brief The world-oriented offset from the eye of the point at a pixel's centre and that depth (ovRelativePosition). */
			[[nodiscard]]
			glm::dvec3
			relativeAt (uint32_t x, uint32_t y, double depth) const
			{
				const glm::dvec4 clip{(x + 0.5) / m_width * 2.0 - 1.0, (y + 0.5) / m_height * 2.0 - 1.0, depth, 1.0};
				const auto point = glm::inverse(m_projection) * clip;

				return glm::dvec3{point} / point.w;
			}

			/** @brief The unit direction of a pixel's view ray. */
			[[nodiscard]]
			glm::dvec3
			rayAt (uint32_t x, uint32_t y) const
			{
				return glm::normalize(this->relativeAt(x, y, 0.5));
			}

			/** @brief The depth the projection gives a point at that offset from the eye. */
			[[nodiscard]]
			float
			depthOf (const glm::dvec3 & relative) const
			{
				const auto clip = m_projection * glm::dvec4{relative, 1.0};

				return static_cast< float >(clip.z / clip.w);
			}

			/**
			 * @brief The scene's main directional light travelling along that direction, of that colour and illuminance,
			 * published for render state 0 (made at the first call).
			 */
			void
			placeSun (const glm::dvec3 & propagation, const std::array< float, 3 > & color, float illuminance)
			{
				const auto towards = -glm::normalize(propagation) * 100.0;
				const Base::Math::Vector< 3, float > position{static_cast< float >(towards.x), static_cast< float >(towards.y), static_cast< float >(towards.z)};

				if ( m_sunNode == nullptr )
				{
					m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{position}, 0);
					m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();
				}
				else
				{
					m_sunNode->setPosition(position, Base::Math::TransformSpace::World);
				}

				m_sun->setColor(color[0], color[1], color[2]);
				m_sun->setIlluminance(illuminance);
				m_sun->publishStateForRendering(0);
				ASSERT_EQ(m_scene->lightSet().mainDirectionalLight(), m_sun);
			}

			glm::dmat4 m_projection;
			glm::dvec3 m_cameraPosition{0.0};
			std::unique_ptr< Vulkan::UniformBufferObject > m_placedView;
			std::shared_ptr< Scenes::Node > m_sunNode;
			std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
	};
}
