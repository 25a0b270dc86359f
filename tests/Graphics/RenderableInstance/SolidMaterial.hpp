#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderer.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Tessaline/Declaration/Blocks.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Tests::InstanceTesting
{
	/**
	 * @brief An unlit material of one colour, read from its own uniform block through a real descriptor set: what the
	 * standard material will be for these draws once its shader code exists. Its refusal switch makes a generation fail.
	 */
	class SolidMaterial final : public Graphics::Material::Interface
	{
		public:

			/** @brief Makes the GPU side on the renderer; the load is completed by loaded(). */
			SolidMaterial (Resources::AbstractServiceProvider & serviceProvider, Graphics::Renderer & renderer, std::string name, const std::array< float, 4 > & color)
				: Interface{serviceProvider, std::move(name), Graphics::Material::Unlit}
			{
				auto & layoutManager = renderer.layoutManager();
				m_layout = layoutManager.getDescriptorSetLayout("SolidMaterial");

				if ( m_layout == nullptr )
				{
					m_layout = layoutManager.prepareNewDescriptorSetLayout("SolidMaterial");
					m_valid = m_valid && m_layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
					m_valid = m_valid && layoutManager.createDescriptorSetLayout(m_layout);
				}

				m_buffer = std::make_unique< Vulkan::UniformBufferObject >(renderer.device(), 16, 16, true);
				m_valid = m_valid && m_buffer->createOnHardware();
				m_valid = m_valid && m_buffer->writeData({color.data(), 0, sizeof(color)});

				m_pool = std::make_shared< Vulkan::DescriptorPool >(renderer.device(), std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}, 1);
				m_valid = m_valid && m_pool->createOnHardware();
				m_set = std::make_unique< Vulkan::DescriptorSet >(m_pool, m_layout);
				m_valid = m_valid && m_set->create();
				m_valid = m_valid && m_set->writeUniformBuffer(0, VkDescriptorBufferInfo{m_buffer->handle(), 0, 16});
			}

			/** @brief Whether the layout, the buffer and the set were made. */
			[[nodiscard]] bool valid () const noexcept { return m_valid; }

			/** @brief Ends the code-built load (the resource system then creates it): true when it was accepted. */
			bool
			finishLoad ()
			{
				return this->initializeEnqueuing(false) && this->setLoadSuccess(true);
			}

			OVL_DECLARE_RESOURCE_IDENTITY("SolidMaterial");

			bool load () override { return false; }
			bool load (const Json::Value & /*data*/) override { return false; }
			bool updateVideoMemory (uint32_t /*frameIndex*/) override { return true; }
			[[nodiscard]] bool isComplex () const noexcept override { return complex; }
			[[nodiscard]] Graphics::BlendingMode blendingMode () const noexcept override { return Graphics::BlendingMode::None; }
			[[nodiscard]] bool requiresGrabPass () const noexcept override { return grabPass; }
			void enableBlending (Graphics::BlendingMode /*mode*/) override { }
			bool setupLightGenerator (Tessaline::LightGenerator & /*lightGenerator*/) const override { return true; }
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*vertexStage*/) const override { return true; }

			bool
			generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & /*lightGenerator*/, Tessaline::FragmentShader & fragmentShader) const override
			{
				return !refuses && generator.declareMaterialUniformBlock(*this, fragmentShader, 0);
			}

			[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surface; }
			[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surface; }
			[[nodiscard]] uint32_t frameCount () const noexcept override { return 1; }
			[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
			[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
			[[nodiscard]] std::string fragmentColor () const override { return "ubSolid.color"; }
			[[nodiscard]]
			std::shared_ptr< Vulkan::DescriptorSetLayout >
			descriptorSetLayout () const noexcept override
			{
				if ( onLayoutAsked != nullptr )
				{
					onLayoutAsked();
				}

				return m_layout;
			}
			[[nodiscard]] uint32_t UBOIndex () const noexcept override { return 0; }
			[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return 16; }
			[[nodiscard]] uint32_t UBOOffset () const noexcept override { return 0; }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t /*frameIndex*/) const noexcept override { return withoutSet ? nullptr : m_set.get(); }

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock
			getUniformBlock (uint32_t set, uint32_t binding) const override
			{
				Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "Solid", "ubSolid"};
				block.addMember(Tessaline::Declaration::VariableType::Vec4, "color");

				return block;
			}

			bool create (Graphics::Renderer & /*renderer*/, const std::stop_token & /*stopToken*/) override { return true; }
			void destroy () override { }
			[[nodiscard]] std::string getSharedUniformBufferIdentifier () const override { return "SolidMaterial"; }
			bool createElementInSharedBuffer (Graphics::Renderer & /*renderer*/, const std::string & /*identifier*/) override { return true; }
			bool createDescriptorSetLayout (Vulkan::LayoutManager & /*layoutManager*/, const std::string & /*identifier*/) override { return true; }
			bool createDescriptorSet (Graphics::Renderer & /*renderer*/, const Vulkan::UniformBufferObject & /*uniformBufferObject*/) override { return true; }

			/** @brief The fragment code is refused: the generation of a program with this material fails. */
			bool refuses{false};
			/** @brief The material asks for the advanced matrices (the view and the model apart). */
			bool complex{false};
			/** @brief The material has no descriptor set to bind (a draw must be skipped). */
			bool withoutSet{false};
			/** @brief The material reads the grab pass's copy of the frame (what is drawn before it). */
			bool grabPass{false};
			/** @brief Called at each request of the layout (a scene's keys ask for it while it fills its lists). */
			std::function< void () > onLayoutAsked;

		private:

			std::shared_ptr< Vulkan::DescriptorSetLayout > m_layout;
			std::unique_ptr< Vulkan::UniformBufferObject > m_buffer;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::unique_ptr< Vulkan::DescriptorSet > m_set;
			Physics::SurfacePhysicalProperties m_surface;
			bool m_valid{true};
	};
}
