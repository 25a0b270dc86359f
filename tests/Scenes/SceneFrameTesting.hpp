#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Settings.hpp"
#include "Support/RendererTesting.hpp"
#include "Vulkan/Device.hpp"

/* The scene in the renderer's frame: a window-less square swap chain over lavapipe (validation on), the resource
 * containers of the renderable tests, and an enabled scene with its lights on and its default camera found. */

namespace Ovl::Tests::SceneFrameTesting
{
	class Fixture : public InstanceTesting::Fixture
	{
		protected:

			using Frame = Base::Math::CartesianFrame< float >;

			/** @brief A chain of frameSize × frameSize and a scene of that name and boundary. */
			Fixture (uint32_t frameSize, std::string sceneName, float boundary) : m_frameSize{frameSize}, m_sceneName{std::move(sceneName)}, m_boundary{boundary} { }

			/** @brief Start-up settings of a derived fixture, written before the renderer starts. */
			virtual void
			configure (Settings & /*settings*/)
			{
			}

			void
			SetUp () override
			{
				/* A small chain: lavapipe shades every pixel on the CPU. */
				auto & settings = m_renderer.platform().settings();
				settings.set< int >("Core/Video/Window/Width", static_cast< int >(m_frameSize));
				settings.set< int >("Core/Video/Window/Height", static_cast< int >(m_frameSize));
				this->configure(settings);

				InstanceTesting::Fixture::SetUp();

				if ( this->HasFatalFailure() || this->IsSkipped() )
				{
					return;
				}

				ASSERT_NE(this->renderer().swapChain(), nullptr);
				ASSERT_EQ(this->renderer().swapChain()->width(), m_frameSize) << "the window-less chain takes the stored window size";
				ASSERT_EQ(this->renderer().swapChain()->height(), m_frameSize);

				/* The dummy shadow texture and the LTC tables of the lights' sets. */
				this->renderer().createDefaultResources(this->resources());
				m_input = std::make_unique< Input::Manager >(m_renderer.platform().primaryServices(), m_renderer.platform().window());
				m_scene = std::make_shared< Scenes::Scene >(this->renderer(), m_audio, m_sceneName, m_boundary);
				m_scene->lightSet().enable(true);
				ASSERT_TRUE(m_scene->enable(*m_input, settings));

				const auto cameraNode = m_scene->root()->findChild("DefaultCameraNode");
				ASSERT_NE(cameraNode, nullptr);
				m_camera = std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent("DefaultCamera"));
				ASSERT_NE(m_camera, nullptr);
			}

			void
			TearDown () override
			{
				if ( this->renderer().device() != nullptr )
				{
					this->renderer().device()->waitIdle("SceneFrameTesting");
				}

				m_entities.clear();
				m_camera.reset();
				m_scene.reset();
				m_input.reset();
				this->renderer().deferredDestructor().flush();
				this->renderer().clearDefaultResources();
				InstanceTesting::Fixture::TearDown();
			}

			/** @brief A static entity at the origin showing a renderable, lit. */
			void
			show (const std::string & name, const std::shared_ptr< const Graphics::Renderable::Abstract > & renderable)
			{
				const auto entity = m_scene->createStaticEntity(name, Frame{});
				ASSERT_NE(entity, nullptr) << name;
				ASSERT_NE(entity->componentBuilder< Scenes::Component::Visual >("Look").build(renderable, Graphics::RenderableInstance::Lighting::Enabled), nullptr) << name;
				m_entities.push_back(entity);
			}

			/** @brief One frame as the two threads make it: the scene published, then begun, rendered and presented. */
			void
			renderOneFrame ()
			{
				m_scene->publishStateForRendering();

				ASSERT_TRUE(this->renderer().beginFrame());
				const auto presentedBefore = this->renderer().presentedFrames();
				this->renderer().renderFrame(m_scene, nullptr, nullptr);
				ASSERT_EQ(this->renderer().presentedFrames(), presentedBefore + 1);
			}

			/** @brief The image the last frame presented, as RGBA8. */
			[[nodiscard]]
			std::vector< uint8_t >
			presentedImage ()
			{
				return Tests::presentedImage(this->renderer());
			}

			const uint32_t m_frameSize;
			const std::string m_sceneName;
			const float m_boundary;
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::shared_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Scenes::Component::Camera > m_camera;
			std::vector< std::shared_ptr< Scenes::StaticEntity > > m_entities;
	};
}
