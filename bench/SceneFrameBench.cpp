/*
 * The engine's whole frame over 100, 1,000 and 10,000 static lit cubes under one shadowed sun: one logics cycle of the
 * scene (its logic with the collision pass, then its publication for the rendering thread) and one render frame of the
 * renderer (begun, recorded, submitted and presented), as the two threads of the engine make them, on lavapipe.
 * Goal: within 2 times the floor at every count, by the medians of interleaved repetitions.
 * The logics thread's share alone (the cycle and its publication) is timed for reference, without a goal.
 * The floor is a bare Vulkan loop written here on the engine's device: per frame it rewrites the cubes' model matrices
 * into its instance buffer, records one instanced depth-only draw of the cube into a 1024² shadow map from the sun and
 * one instanced lit draw sampling it into a colour and depth target of the chain's formats and 256 × 256 extent, and
 * submits with one fence per frame in flight (as many as the chain has images). Its shaders are its own, compiled by
 * glslang at its start; nothing of the engine's renderer records or submits it.
 * The cubes (1 m, of a matte standard material, lit) stand on a square grid in the plane z = 0, 2 m apart; the default
 * camera looks straight down at the grid from high enough to see all of it; the sun shines down along -Z with a
 * 1024² plain shadow map covering the grid. The window-less renderer draws a 256 × 256 chain, without the validation
 * layer. Only one count's scene lives at a time: a case whose count is not the scene's rebuilds it before its timing.
 */

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/Eventually.hpp"
#include "Support/GPUEnvironment.hpp"
#include "Support/RendererTesting.hpp"
#include "Tessaline/GLSLCompiler.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/SynchInfo.hpp"

#include "MedianRatios.hpp"
#include "StartedServices.hpp"

namespace
{
	using namespace Ovl;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t ChainSize{256};
	constexpr float Spacing{2.0F};
	constexpr float CubeSide{1.0F};
	constexpr uint32_t SunMapResolution{1024};
	constexpr float SunIntensity{5.0F};

	/** @brief The grid's side in cubes for a count: the smallest whose square holds the count. */
	[[nodiscard]]
	int
	gridSide (int count) noexcept
	{
		int side = 1;

		while ( side * side < count )
		{
			++side;
		}

		return side;
	}

	/* The floor's device-level entry points, its own (the engine's are private to the library). */
#define OVL_FLOOR_ENTRY_POINTS(X) \
	X(CreateRenderPass) X(DestroyRenderPass) X(CreateFramebuffer) X(DestroyFramebuffer) X(CreateShaderModule) X(DestroyShaderModule) \
	X(CreatePipelineLayout) X(DestroyPipelineLayout) X(CreateGraphicsPipelines) X(DestroyPipeline) X(CreateDescriptorSetLayout) \
	X(DestroyDescriptorSetLayout) X(CreateDescriptorPool) X(DestroyDescriptorPool) X(AllocateDescriptorSets) X(UpdateDescriptorSets) \
	X(CreateSampler) X(DestroySampler) X(CreateCommandPool) X(DestroyCommandPool) X(AllocateCommandBuffers) X(CreateFence) X(DestroyFence) \
	X(WaitForFences) X(ResetFences) X(BeginCommandBuffer) X(EndCommandBuffer) X(CmdBeginRenderPass) X(CmdEndRenderPass) X(CmdBindPipeline) \
	X(CmdBindVertexBuffers) X(CmdBindIndexBuffer) X(CmdBindDescriptorSets) X(CmdPushConstants) X(CmdDrawIndexed)

	struct FloorFunctions
	{
		/** @brief Resolves every entry point; false when one is missing. */
		bool
		load (PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance, VkDevice device)
		{
			const auto getDeviceProcAddr = reinterpret_cast< PFN_vkGetDeviceProcAddr >(getInstanceProcAddr(instance, "vkGetDeviceProcAddr"));

			if ( getDeviceProcAddr == nullptr )
			{
				return false;
			}

			bool complete = true;
#define OVL_FLOOR_LOAD(name) name = reinterpret_cast< PFN_vk##name >(getDeviceProcAddr(device, "vk" #name)); complete = complete && name != nullptr;
			OVL_FLOOR_ENTRY_POINTS(OVL_FLOOR_LOAD)
#undef OVL_FLOOR_LOAD

			return complete;
		}

#define OVL_FLOOR_MEMBER(name) PFN_vk##name name{nullptr};
		OVL_FLOOR_ENTRY_POINTS(OVL_FLOOR_MEMBER)
#undef OVL_FLOOR_MEMBER
	};

#undef OVL_FLOOR_ENTRY_POINTS

	/* The floor's shaders: the cube's position and normal per vertex, its model matrix per instance (locations 2 to 5),
	 * the camera's and the sun's view-projections pushed; the fragment lights a matte albedo by the sun through a
	 * filtered compare of the shadow map. The shadow pass runs the depth-only vertex stage alone. */
	constexpr auto FloorShadowVertex{R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 2) in mat4 model;
layout(push_constant) uniform Matrices { mat4 camera; mat4 sun; } matrices;
void main () { gl_Position = matrices.sun * model * vec4(position, 1.0); }
)"};

	constexpr auto FloorLitVertex{R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in mat4 model;
layout(push_constant) uniform Matrices { mat4 camera; mat4 sun; } matrices;
layout(location = 0) out vec3 worldNormal;
layout(location = 1) out vec4 sunPosition;
void main ()
{
	const vec4 world = model * vec4(position, 1.0);
	worldNormal = mat3(model) * normal;
	sunPosition = matrices.sun * world;
	gl_Position = matrices.camera * world;
}
)"};

	constexpr auto FloorLitFragment{R"(#version 450
layout(set = 0, binding = 0) uniform sampler2DShadow shadowMap;
layout(location = 0) in vec3 worldNormal;
layout(location = 1) in vec4 sunPosition;
layout(location = 0) out vec4 color;
void main ()
{
	const vec3 projected = sunPosition.xyz / sunPosition.w;
	const float lit = texture(shadowMap, vec3(projected.xy * 0.5 + 0.5, projected.z));
	const float diffuse = max(dot(normalize(worldNormal), vec3(0.0, 0.0, 1.0)), 0.0);
	color = vec4(vec3(0.5) * (0.03 + 5.0 * diffuse * lit / 3.14159265), 1.0);
}
)"};

	using Matrix = std::array< float, 16 >;

	/** @brief a × b, column-major. */
	[[nodiscard]]
	Matrix
	multiply (const Matrix & a, const Matrix & b) noexcept
	{
		Matrix product{};

		for ( size_t column = 0; column < 4; ++column )
		{
			for ( size_t row = 0; row < 4; ++row )
			{
				for ( size_t k = 0; k < 4; ++k )
				{
					product[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
				}
			}
		}

		return product;
	}

	/** @brief The translation to a point, column-major. */
	[[nodiscard]]
	Matrix
	translation (float x, float y, float z) noexcept
	{
		return {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, x, y, z, 1.0F};
	}

	/**
	 * @brief The bare Vulkan loop of a count's frame on the engine's device: the cube's buffers, one instance buffer of
	 * model matrices per frame in flight (rewritten every frame, as the engine stages its instances), a 1024² depth map
	 * drawn by one instanced draw from the sun, then one instanced lit draw sampling it into a colour and depth target
	 * of the chain's formats and extent, submitted with one fence per frame in flight.
	 */
	class BareFloor final
	{
		public:

			BareFloor (Graphics::Renderer & renderer, PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance, int count)
				: m_renderer{renderer}, m_device{renderer.device()}, m_count{count}
			{
				const auto swapChain = renderer.swapChain();

				m_loaded = m_functions.load(getInstanceProcAddr, instance, m_device->handle());

				if ( !m_loaded || swapChain == nullptr )
				{
					return;
				}

				m_colorFormat = swapChain->colorFormat();
				m_depthFormat = swapChain->depthStencilFormat();
				m_slots.resize(std::max< uint32_t >(swapChain->imageCount(), 1));
				this->placeCubes();
				m_ready = this->createGeometry() && this->createTargets() && this->createPasses() && this->createPipelines() && this->createSlots();
			}

			BareFloor (const BareFloor &) = delete;
			BareFloor & operator= (const BareFloor &) = delete;

			~BareFloor ()
			{
				if ( !m_loaded )
				{
					return;
				}

				const auto device = m_device->handle();
				m_device->waitIdle("SceneFrameBench floor");

				for ( const auto & slot : m_slots )
				{
					if ( slot.mapped != nullptr )
					{
						slot.instances->unmapMemory(0, m_models.size() * sizeof(Matrix));
					}

					m_functions.DestroyFence(device, slot.fence, nullptr);
				}

				m_functions.DestroyCommandPool(device, m_commandPool, nullptr);
				m_functions.DestroyPipeline(device, m_litPipeline, nullptr);
				m_functions.DestroyPipeline(device, m_shadowPipeline, nullptr);
				m_functions.DestroyPipelineLayout(device, m_pipelineLayout, nullptr);
				m_functions.DestroyDescriptorPool(device, m_descriptorPool, nullptr);
				m_functions.DestroyDescriptorSetLayout(device, m_setLayout, nullptr);
				m_functions.DestroySampler(device, m_sampler, nullptr);
				m_functions.DestroyFramebuffer(device, m_litFramebuffer, nullptr);
				m_functions.DestroyFramebuffer(device, m_shadowFramebuffer, nullptr);
				m_functions.DestroyRenderPass(device, m_litPass, nullptr);
				m_functions.DestroyRenderPass(device, m_shadowPass, nullptr);
			}

			[[nodiscard]]
			bool ready () const noexcept { return m_ready; }

			/** @brief One frame: its slot's fence, the instances written, both passes recorded and submitted; false on a failure. */
			bool
			frame ()
			{
				const auto device = m_device->handle();
				auto & slot = m_slots[m_frame++ % m_slots.size()];

				if ( m_functions.WaitForFences(device, 1, &slot.fence, VK_TRUE, FenceTimeout) != VK_SUCCESS || m_functions.ResetFences(device, 1, &slot.fence) != VK_SUCCESS )
				{
					return false;
				}

				std::memcpy(slot.mapped, m_models.data(), m_models.size() * sizeof(Matrix));

				VkCommandBufferBeginInfo beginInfo{};
				beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
				beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
				const auto commands = slot.commandBuffer;

				if ( m_functions.BeginCommandBuffer(commands, &beginInfo) != VK_SUCCESS )
				{
					return false;
				}

				const std::array< VkBuffer, 2 > vertexBuffers{m_vertices->handle(), slot.instances->handle()};
				const std::array< VkDeviceSize, 2 > offsets{0, 0};

				/* The sun's depth. */
				VkClearValue depthClear{};
				depthClear.depthStencil = {1.0F, 0};
				VkRenderPassBeginInfo passInfo{};
				passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
				passInfo.renderPass = m_shadowPass;
				passInfo.framebuffer = m_shadowFramebuffer;
				passInfo.renderArea = {{0, 0}, {SunMapResolution, SunMapResolution}};
				passInfo.clearValueCount = 1;
				passInfo.pClearValues = &depthClear;
				m_functions.CmdBeginRenderPass(commands, &passInfo, VK_SUBPASS_CONTENTS_INLINE);
				m_functions.CmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_shadowPipeline);
				m_functions.CmdBindVertexBuffers(commands, 0, 2, vertexBuffers.data(), offsets.data());
				m_functions.CmdBindIndexBuffer(commands, m_indices->handle(), 0, VK_INDEX_TYPE_UINT32);
				m_functions.CmdPushConstants(commands, m_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(m_matrices), m_matrices.data());
				m_functions.CmdDrawIndexed(commands, CubeIndexCount, static_cast< uint32_t >(m_count), 0, 0, 0);
				m_functions.CmdEndRenderPass(commands);

				/* The lit cubes. */
				std::array< VkClearValue, 2 > clears{};
				clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
				clears[1].depthStencil = {1.0F, 0};
				passInfo.renderPass = m_litPass;
				passInfo.framebuffer = m_litFramebuffer;
				passInfo.renderArea = {{0, 0}, {ChainSize, ChainSize}};
				passInfo.clearValueCount = static_cast< uint32_t >(clears.size());
				passInfo.pClearValues = clears.data();
				m_functions.CmdBeginRenderPass(commands, &passInfo, VK_SUBPASS_CONTENTS_INLINE);
				m_functions.CmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_litPipeline);
				m_functions.CmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelineLayout, 0, 1, &m_descriptorSet, 0, nullptr);
				m_functions.CmdBindVertexBuffers(commands, 0, 2, vertexBuffers.data(), offsets.data());
				m_functions.CmdBindIndexBuffer(commands, m_indices->handle(), 0, VK_INDEX_TYPE_UINT32);
				m_functions.CmdPushConstants(commands, m_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(m_matrices), m_matrices.data());
				m_functions.CmdDrawIndexed(commands, CubeIndexCount, static_cast< uint32_t >(m_count), 0, 0, 0);
				m_functions.CmdEndRenderPass(commands);

				if ( m_functions.EndCommandBuffer(commands) != VK_SUCCESS )
				{
					return false;
				}

				Vulkan::SynchInfo synchInfo{};
				synchInfo.fence = slot.fence;

				return m_renderer.graphicsQueue()->submit(commands, synchInfo);
			}

		private:

			static constexpr uint64_t FenceTimeout{5'000'000'000ULL};
			static constexpr uint32_t CubeIndexCount{36};

			struct Slot
			{
				std::shared_ptr< Vulkan::Buffer > instances;
				void * mapped{nullptr};
				VkCommandBuffer commandBuffer{VK_NULL_HANDLE};
				VkFence fence{VK_NULL_HANDLE};
			};

			/** @brief The model matrices of the grid and the camera's and sun's view-projections, as the engine's scene places them. */
			void
			placeCubes ()
			{
				const int side = gridSide(m_count);
				const float extent = static_cast< float >(side) * Spacing;
				const float half = static_cast< float >(side - 1) * Spacing * 0.5F;

				for ( int index = 0; index < m_count; ++index )
				{
					m_models.push_back(translation(static_cast< float >(index % side) * Spacing - half, static_cast< float >(index / side) * Spacing - half, 0.0F));
				}

				/* The camera: a 60° perspective from extent × 1.2 above the centre, looking down -Z (Vulkan's clip space: Y down, depth 0 to 1). */
				const float height = extent * 1.2F;
				const float near = 0.1F;
				const float far = height * 2.0F;
				const float focal = 1.0F / std::tan(0.5F * 60.0F * 3.14159265F / 180.0F);
				const Matrix perspective{focal, 0.0F, 0.0F, 0.0F, 0.0F, -focal, 0.0F, 0.0F, 0.0F, 0.0F, far / (near - far), -1.0F, 0.0F, 0.0F, near * far / (near - far), 0.0F};
				const Matrix camera = multiply(perspective, translation(0.0F, 0.0F, -height));

				/* The sun: an orthographic box of the light's coverage, from extent above the plane down to extent below it. */
				const float reach = extent * 0.75F;
				const float depth = extent * 2.0F;
				const Matrix sun{1.0F / reach, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F / reach, 0.0F, 0.0F, 0.0F, 0.0F, -1.0F / depth, 0.0F, 0.0F, 0.0F, extent / depth, 1.0F};

				std::copy(camera.begin(), camera.end(), m_matrices.begin());
				std::copy(sun.begin(), sun.end(), m_matrices.begin() + 16);
			}

			/** @brief The cube's 24 vertices (position, normal) and 36 indices, in device-visible buffers. */
			bool
			createGeometry ()
			{
				std::vector< float > vertices;
				std::vector< uint32_t > indices;
				constexpr float Half{CubeSide * 0.5F};

				for ( int axis = 0; axis < 3; ++axis )
				{
					for ( const float sign : {-1.0F, 1.0F} )
					{
						std::array< float, 3 > normal{};
						normal[static_cast< size_t >(axis)] = sign;
						const auto first = static_cast< uint32_t >(vertices.size() / 6);

						for ( const auto & [u, v] : std::array< std::pair< float, float >, 4 >{{{-1.0F, -1.0F}, {1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}}} )
						{
							std::array< float, 3 > position{};
							position[static_cast< size_t >(axis)] = sign * Half;
							position[static_cast< size_t >((axis + 1) % 3)] = u * Half;
							position[static_cast< size_t >((axis + 2) % 3)] = v * Half;
							vertices.insert(vertices.end(), position.begin(), position.end());
							vertices.insert(vertices.end(), normal.begin(), normal.end());
						}

						indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
					}
				}

				m_vertices = std::make_shared< Vulkan::Buffer >(m_device, 0, vertices.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
				m_indices = std::make_shared< Vulkan::Buffer >(m_device, 0, indices.size() * sizeof(uint32_t), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);

				return m_vertices->createOnHardware() && m_indices->createOnHardware() && m_vertices->writeData(vertices) && m_indices->writeData(indices);
			}

			/** @brief An image and its view; false when either fails. */
			bool
			createAttachment (VkFormat format, uint32_t size, VkImageUsageFlags usage, VkImageAspectFlags aspect, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const
			{
				image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{size, size, 1}, usage);

				if ( !image->createOnHardware() )
				{
					return false;
				}

				view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{aspect, 0, 1, 0, 1});

				return view->createOnHardware();
			}

			bool
			createTargets ()
			{
				return this->createAttachment(ShadowFormat, SunMapResolution, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, m_shadowImage, m_shadowView) &&
					this->createAttachment(m_colorFormat, ChainSize, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT, m_colorImage, m_colorView) &&
					this->createAttachment(m_depthFormat, ChainSize, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, m_depthImage, m_depthView);
			}

			/** @brief The shadow pass (the depth map left for sampling) and the lit pass (colour left for a copy), with their framebuffers. */
			bool
			createPasses ()
			{
				const auto device = m_device->handle();

				VkAttachmentDescription shadowDepth{};
				shadowDepth.format = ShadowFormat;
				shadowDepth.samples = VK_SAMPLE_COUNT_1_BIT;
				shadowDepth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
				shadowDepth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
				shadowDepth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
				shadowDepth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
				shadowDepth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
				shadowDepth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

				const VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
				VkSubpassDescription shadowSubpass{};
				shadowSubpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
				shadowSubpass.pDepthStencilAttachment = &depthReference;

				/* The previous frame's reads of the map before this frame's writes; these writes before this frame's reads. */
				const std::array< VkSubpassDependency, 2 > shadowDependencies{{
					{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0},
					{0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0}
				}};

				VkRenderPassCreateInfo passInfo{};
				passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
				passInfo.attachmentCount = 1;
				passInfo.pAttachments = &shadowDepth;
				passInfo.subpassCount = 1;
				passInfo.pSubpasses = &shadowSubpass;
				passInfo.dependencyCount = static_cast< uint32_t >(shadowDependencies.size());
				passInfo.pDependencies = shadowDependencies.data();

				if ( m_functions.CreateRenderPass(device, &passInfo, nullptr, &m_shadowPass) != VK_SUCCESS )
				{
					return false;
				}

				std::array< VkAttachmentDescription, 2 > litAttachments{shadowDepth, shadowDepth};
				litAttachments[0].format = m_colorFormat;
				litAttachments[0].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
				litAttachments[1].format = m_depthFormat;
				litAttachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
				litAttachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;

				const VkAttachmentReference colorReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
				const VkAttachmentReference litDepthReference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
				VkSubpassDescription litSubpass{};
				litSubpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
				litSubpass.colorAttachmentCount = 1;
				litSubpass.pColorAttachments = &colorReference;
				litSubpass.pDepthStencilAttachment = &litDepthReference;

				/* The previous frame's writes of both attachments before this frame's. */
				const VkSubpassDependency litDependency{VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
					VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0};

				passInfo.attachmentCount = static_cast< uint32_t >(litAttachments.size());
				passInfo.pAttachments = litAttachments.data();
				passInfo.pSubpasses = &litSubpass;
				passInfo.dependencyCount = 1;
				passInfo.pDependencies = &litDependency;

				if ( m_functions.CreateRenderPass(device, &passInfo, nullptr, &m_litPass) != VK_SUCCESS )
				{
					return false;
				}

				const VkImageView shadowView = m_shadowView->handle();
				VkFramebufferCreateInfo framebufferInfo{};
				framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
				framebufferInfo.renderPass = m_shadowPass;
				framebufferInfo.attachmentCount = 1;
				framebufferInfo.pAttachments = &shadowView;
				framebufferInfo.width = SunMapResolution;
				framebufferInfo.height = SunMapResolution;
				framebufferInfo.layers = 1;

				if ( m_functions.CreateFramebuffer(device, &framebufferInfo, nullptr, &m_shadowFramebuffer) != VK_SUCCESS )
				{
					return false;
				}

				const std::array< VkImageView, 2 > litViews{m_colorView->handle(), m_depthView->handle()};
				framebufferInfo.renderPass = m_litPass;
				framebufferInfo.attachmentCount = static_cast< uint32_t >(litViews.size());
				framebufferInfo.pAttachments = litViews.data();
				framebufferInfo.width = ChainSize;
				framebufferInfo.height = ChainSize;

				return m_functions.CreateFramebuffer(device, &framebufferInfo, nullptr, &m_litFramebuffer) == VK_SUCCESS;
			}

			/** @brief A shader module of a compiled stage; null when the compilation or the creation fails. */
			VkShaderModule
			shaderModule (const Tessaline::GLSLCompiler & compiler, Tessaline::ShaderType type, const char * source) const
			{
				const auto result = compiler.compile(type, source);

				if ( !result.succeeded() )
				{
					std::fprintf(stderr, "SceneFrameBench: a floor shader did not compile: %s\n", result.log.c_str());

					return VK_NULL_HANDLE;
				}

				VkShaderModuleCreateInfo moduleInfo{};
				moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
				moduleInfo.codeSize = result.words.size() * sizeof(uint32_t);
				moduleInfo.pCode = result.words.data();
				VkShaderModule module = VK_NULL_HANDLE;
				m_functions.CreateShaderModule(m_device->handle(), &moduleInfo, nullptr, &module);

				return module;
			}

			/** @brief The shadow map's compare sampler and descriptor, the layout, and the depth-only and lit pipelines. */
			bool
			createPipelines ()
			{
				const auto device = m_device->handle();

				VkSamplerCreateInfo samplerInfo{};
				samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
				samplerInfo.magFilter = VK_FILTER_LINEAR;
				samplerInfo.minFilter = VK_FILTER_LINEAR;
				samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
				samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
				samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
				samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
				samplerInfo.compareEnable = VK_TRUE;
				samplerInfo.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
				samplerInfo.maxLod = 0.0F;

				if ( m_functions.CreateSampler(device, &samplerInfo, nullptr, &m_sampler) != VK_SUCCESS )
				{
					return false;
				}

				VkDescriptorSetLayoutBinding binding{};
				binding.binding = 0;
				binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
				binding.descriptorCount = 1;
				binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
				VkDescriptorSetLayoutCreateInfo setLayoutInfo{};
				setLayoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
				setLayoutInfo.bindingCount = 1;
				setLayoutInfo.pBindings = &binding;

				const VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
				VkDescriptorPoolCreateInfo poolInfo{};
				poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
				poolInfo.maxSets = 1;
				poolInfo.poolSizeCount = 1;
				poolInfo.pPoolSizes = &poolSize;

				if ( m_functions.CreateDescriptorSetLayout(device, &setLayoutInfo, nullptr, &m_setLayout) != VK_SUCCESS || m_functions.CreateDescriptorPool(device, &poolInfo, nullptr, &m_descriptorPool) != VK_SUCCESS )
				{
					return false;
				}

				VkDescriptorSetAllocateInfo setInfo{};
				setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
				setInfo.descriptorPool = m_descriptorPool;
				setInfo.descriptorSetCount = 1;
				setInfo.pSetLayouts = &m_setLayout;

				if ( m_functions.AllocateDescriptorSets(device, &setInfo, &m_descriptorSet) != VK_SUCCESS )
				{
					return false;
				}

				const VkDescriptorImageInfo imageInfo{m_sampler, m_shadowView->handle(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
				VkWriteDescriptorSet write{};
				write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
				write.dstSet = m_descriptorSet;
				write.descriptorCount = 1;
				write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
				write.pImageInfo = &imageInfo;
				m_functions.UpdateDescriptorSets(device, 1, &write, 0, nullptr);

				const VkPushConstantRange pushRange{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(m_matrices)};
				VkPipelineLayoutCreateInfo layoutInfo{};
				layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
				layoutInfo.setLayoutCount = 1;
				layoutInfo.pSetLayouts = &m_setLayout;
				layoutInfo.pushConstantRangeCount = 1;
				layoutInfo.pPushConstantRanges = &pushRange;

				if ( m_functions.CreatePipelineLayout(device, &layoutInfo, nullptr, &m_pipelineLayout) != VK_SUCCESS )
				{
					return false;
				}

				const Tessaline::GLSLCompiler compiler{};

				if ( !compiler.isProcessReady() )
				{
					return false;
				}

				const VkShaderModule shadowVertex = this->shaderModule(compiler, Tessaline::ShaderType::VertexShader, FloorShadowVertex);
				const VkShaderModule litVertex = this->shaderModule(compiler, Tessaline::ShaderType::VertexShader, FloorLitVertex);
				const VkShaderModule litFragment = this->shaderModule(compiler, Tessaline::ShaderType::FragmentShader, FloorLitFragment);
				bool created = shadowVertex != VK_NULL_HANDLE && litVertex != VK_NULL_HANDLE && litFragment != VK_NULL_HANDLE;

				if ( created )
				{
					created = this->createPipeline({shadowVertex, VK_NULL_HANDLE}, m_shadowPass, SunMapResolution, true, m_shadowPipeline) &&
						this->createPipeline({litVertex, litFragment}, m_litPass, ChainSize, false, m_litPipeline);
				}

				for ( const auto module : {shadowVertex, litVertex, litFragment} )
				{
					m_functions.DestroyShaderModule(device, module, nullptr);
				}

				return created;
			}

			/** @brief One pipeline of the cube's two vertex streams; a null fragment module makes it depth-only, biased for the shadow map. */
			bool
			createPipeline (std::array< VkShaderModule, 2 > modules, VkRenderPass renderPass, uint32_t size, bool depthOnly, VkPipeline & pipeline) const
			{
				std::array< VkPipelineShaderStageCreateInfo, 2 > stages{};

				for ( size_t index = 0; index < stages.size(); ++index )
				{
					stages[index].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
					stages[index].stage = index == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
					stages[index].module = modules[index];
					stages[index].pName = "main";
				}

				const std::array< VkVertexInputBindingDescription, 2 > bindings{{{0, 6 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX}, {1, sizeof(Matrix), VK_VERTEX_INPUT_RATE_INSTANCE}}};
				/* The depth-only stage reads no normal. */
				std::vector< VkVertexInputAttributeDescription > attributes{{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};

				if ( !depthOnly )
				{
					attributes.push_back({1, 0, VK_FORMAT_R32G32B32_SFLOAT, 3 * sizeof(float)});
				}

				for ( uint32_t column = 0; column < 4; ++column )
				{
					attributes.push_back({2 + column, 1, VK_FORMAT_R32G32B32A32_SFLOAT, column * 4 * static_cast< uint32_t >(sizeof(float))});
				}

				VkPipelineVertexInputStateCreateInfo vertexInput{};
				vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
				vertexInput.vertexBindingDescriptionCount = static_cast< uint32_t >(bindings.size());
				vertexInput.pVertexBindingDescriptions = bindings.data();
				vertexInput.vertexAttributeDescriptionCount = static_cast< uint32_t >(attributes.size());
				vertexInput.pVertexAttributeDescriptions = attributes.data();

				VkPipelineInputAssemblyStateCreateInfo assembly{};
				assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
				assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

				const VkViewport viewport{0.0F, 0.0F, static_cast< float >(size), static_cast< float >(size), 0.0F, 1.0F};
				const VkRect2D scissor{{0, 0}, {size, size}};
				VkPipelineViewportStateCreateInfo viewportState{};
				viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
				viewportState.viewportCount = 1;
				viewportState.pViewports = &viewport;
				viewportState.scissorCount = 1;
				viewportState.pScissors = &scissor;

				/* Both faces are drawn (the floor's winding is not matched to the projection's flip): the depth test keeps the near ones. */
				VkPipelineRasterizationStateCreateInfo rasterization{};
				rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
				rasterization.polygonMode = VK_POLYGON_MODE_FILL;
				rasterization.cullMode = VK_CULL_MODE_NONE;
				rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
				rasterization.depthBiasEnable = depthOnly ? VK_TRUE : VK_FALSE;
				rasterization.depthBiasConstantFactor = 1.25F;
				rasterization.depthBiasSlopeFactor = 1.75F;
				rasterization.lineWidth = 1.0F;

				VkPipelineMultisampleStateCreateInfo multisample{};
				multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
				multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

				VkPipelineDepthStencilStateCreateInfo depthStencil{};
				depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
				depthStencil.depthTestEnable = VK_TRUE;
				depthStencil.depthWriteEnable = VK_TRUE;
				depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

				VkPipelineColorBlendAttachmentState blendAttachment{};
				blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
				VkPipelineColorBlendStateCreateInfo blend{};
				blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
				blend.attachmentCount = depthOnly ? 0 : 1;
				blend.pAttachments = &blendAttachment;

				VkGraphicsPipelineCreateInfo pipelineInfo{};
				pipelineInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
				pipelineInfo.stageCount = depthOnly ? 1 : 2;
				pipelineInfo.pStages = stages.data();
				pipelineInfo.pVertexInputState = &vertexInput;
				pipelineInfo.pInputAssemblyState = &assembly;
				pipelineInfo.pViewportState = &viewportState;
				pipelineInfo.pRasterizationState = &rasterization;
				pipelineInfo.pMultisampleState = &multisample;
				pipelineInfo.pDepthStencilState = &depthStencil;
				pipelineInfo.pColorBlendState = &blend;
				pipelineInfo.layout = m_pipelineLayout;
				pipelineInfo.renderPass = renderPass;

				return m_functions.CreateGraphicsPipelines(m_device->handle(), VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline) == VK_SUCCESS;
			}

			/** @brief Per frame in flight: a mapped instance buffer, a command buffer and a signalled fence. */
			bool
			createSlots ()
			{
				const auto device = m_device->handle();
				VkCommandPoolCreateInfo poolInfo{};
				poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
				poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
				poolInfo.queueFamilyIndex = m_renderer.graphicsQueue()->familyIndex();

				if ( m_functions.CreateCommandPool(device, &poolInfo, nullptr, &m_commandPool) != VK_SUCCESS )
				{
					return false;
				}

				const auto bytes = static_cast< VkDeviceSize >(m_models.size() * sizeof(Matrix));

				for ( auto & slot : m_slots )
				{
					slot.instances = std::make_shared< Vulkan::Buffer >(m_device, 0, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);

					if ( !slot.instances->createOnHardware() || (slot.mapped = slot.instances->mapMemory(0, bytes)) == nullptr )
					{
						return false;
					}

					VkCommandBufferAllocateInfo allocateInfo{};
					allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
					allocateInfo.commandPool = m_commandPool;
					allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
					allocateInfo.commandBufferCount = 1;
					VkFenceCreateInfo fenceInfo{};
					fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
					fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;

					if ( m_functions.AllocateCommandBuffers(device, &allocateInfo, &slot.commandBuffer) != VK_SUCCESS || m_functions.CreateFence(device, &fenceInfo, nullptr, &slot.fence) != VK_SUCCESS )
					{
						return false;
					}
				}

				return true;
			}

			static constexpr VkFormat ShadowFormat{VK_FORMAT_D32_SFLOAT};

			Graphics::Renderer & m_renderer;
			std::shared_ptr< Vulkan::Device > m_device;
			FloorFunctions m_functions;
			int m_count;
			VkFormat m_colorFormat{VK_FORMAT_UNDEFINED};
			VkFormat m_depthFormat{VK_FORMAT_UNDEFINED};
			std::vector< Matrix > m_models;
			std::array< float, 32 > m_matrices{};
			std::shared_ptr< Vulkan::Buffer > m_vertices;
			std::shared_ptr< Vulkan::Buffer > m_indices;
			std::shared_ptr< Vulkan::Image > m_shadowImage;
			std::shared_ptr< Vulkan::ImageView > m_shadowView;
			std::shared_ptr< Vulkan::Image > m_colorImage;
			std::shared_ptr< Vulkan::ImageView > m_colorView;
			std::shared_ptr< Vulkan::Image > m_depthImage;
			std::shared_ptr< Vulkan::ImageView > m_depthView;
			VkRenderPass m_shadowPass{VK_NULL_HANDLE};
			VkRenderPass m_litPass{VK_NULL_HANDLE};
			VkFramebuffer m_shadowFramebuffer{VK_NULL_HANDLE};
			VkFramebuffer m_litFramebuffer{VK_NULL_HANDLE};
			VkSampler m_sampler{VK_NULL_HANDLE};
			VkDescriptorSetLayout m_setLayout{VK_NULL_HANDLE};
			VkDescriptorPool m_descriptorPool{VK_NULL_HANDLE};
			VkDescriptorSet m_descriptorSet{VK_NULL_HANDLE};
			VkPipelineLayout m_pipelineLayout{VK_NULL_HANDLE};
			VkPipeline m_shadowPipeline{VK_NULL_HANDLE};
			VkPipeline m_litPipeline{VK_NULL_HANDLE};
			VkCommandPool m_commandPool{VK_NULL_HANDLE};
			std::vector< Slot > m_slots;
			uint64_t m_frame{0};
			bool m_loaded{false};
			bool m_ready{false};
	};

	/** @brief The renderer, the material, the cube mesh and the scene of the count last asked for. */
	struct Services
	{
		Services ()
		{
			environment.SetUp();
			harness = std::make_unique< Tests::RendererHarness >(std::vector< std::string >{"--window-less"}, false);

			auto & settings = harness->platform().settings();
			settings.set< int >("Core/Video/Window/Width", static_cast< int >(ChainSize));
			settings.set< int >("Core/Video/Window/Height", static_cast< int >(ChainSize));

			if ( !harness->platform().primaryServices().initialize() || !harness->start() || harness->renderer().swapChain() == nullptr )
			{
				return;
			}

			auto & renderer = harness->renderer();
			renderer.createDefaultResources(harness->resources());
			input = std::make_unique< Input::Manager >(harness->platform().primaryServices(), harness->platform().window());

			material = std::make_shared< Graphics::Material::StandardResource >(harness->resources(), "BenchMatte");
			geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(harness->resources(), "BenchCube", Graphics::Geometry::EnableNormal);
			mesh = std::make_shared< Graphics::Renderable::MeshResource >(harness->resources(), "BenchCubes");

			/* A matte material made by hand, the way a definition would describe it. */
			const bool materialMade = material->initializeEnqueuing(true) && material->setAlbedoComponent(Graphics::Material::StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F}) && material->setRoughnessComponent(1.0F) && material->setMetalnessComponent(0.0F) && material->setManualLoadSuccess(true);

			if ( !materialMade || !geometry->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(CubeSide, CubeSide, CubeSide, {})) || !mesh->load(geometry, material) || !Tests::eventually([this] { return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }, std::chrono::seconds{5}) )
			{
				return;
			}

			ready = true;
		}

		Services (const Services &) = delete;
		Services & operator= (const Services &) = delete;

		~Services ()
		{
			floors.clear();
			this->dropScene();
			mesh.reset();
			geometry.reset();
			material.reset();
			input.reset();

			if ( harness != nullptr && harness->renderer().device() != nullptr )
			{
				harness->renderer().deferredDestructor().flush();
				harness->renderer().clearDefaultResources();
			}

			harness.reset();
		}

		void
		dropScene ()
		{
			if ( scene == nullptr )
			{
				return;
			}

			harness->renderer().device()->waitIdle("SceneFrameBench");
			scene->disable();
			entities.clear();
			sun.reset();
			scene.reset();
			harness->renderer().deferredDestructor().flush();
			count = 0;
		}

		/** @brief The scene of a count, built unless it is the current one, and readied by a few frames; false when it fails. */
		bool
		sceneOf (int wanted)
		{
			if ( scene != nullptr && count == wanted )
			{
				return true;
			}

			this->dropScene();

			const int side = gridSide(wanted);
			const float extent = static_cast< float >(side) * Spacing;
			const float half = static_cast< float >(side - 1) * Spacing * 0.5F;
			scene = std::make_shared< Scenes::Scene >(harness->renderer(), audio, "Frame" + std::to_string(wanted), extent * 2.0F);
			scene->lightSet().enable(true);

			if ( !scene->enable(*input, harness->platform().settings()) )
			{
				return false;
			}

			for ( int index = 0; index < wanted; ++index )
			{
				const std::string name{"Cube" + std::to_string(index)};
				const Vector3 centre{static_cast< float >(index % side) * Spacing - half, static_cast< float >(index / side) * Spacing - half, 0.0F};
				auto entity = scene->createStaticEntity(name, Frame{centre});

				if ( entity == nullptr || entity->componentBuilder< Scenes::Component::Visual >("Look").build(mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
				{
					return false;
				}

				entities.push_back(std::move(entity));
			}

			sun = scene->createStaticEntity("SunEntity", Frame{Vector3{0.0F, 0.0F, extent}});

			if ( sun == nullptr )
			{
				return false;
			}

			const auto light = sun->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build(SunMapResolution, extent * 1.5F);

			if ( light == nullptr || !light->enableShadowCasting(true) )
			{
				return false;
			}

			light->setColor(1.0F, 1.0F, 1.0F);
			light->setIntensity(SunIntensity);

			/* The default camera, high enough above the grid's centre to see all of it. */
			const auto cameraNode = scene->root()->findChild("DefaultCameraNode");
			const auto camera = cameraNode != nullptr ? std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent("DefaultCamera")) : nullptr;

			if ( camera == nullptr )
			{
				return false;
			}

			camera->move(Frame{Vector3{0.0F, 0.0F, extent * 1.2F}});
			count = wanted;

			/* The first frames ready the instances, the programs and the shadow map for the three render-state slots. */
			for ( int frame = 0; frame < 4; ++frame )
			{
				if ( !this->frame() )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief The floor of a count, built and readied by a few frames at its first call; null when it fails. */
		BareFloor *
		floorOf (int wanted)
		{
			auto & floor = floors[wanted];

			if ( floor == nullptr )
			{
				const auto getInstanceProcAddr = harness->platform().platform().vulkanLoader().getInstanceProcAddr();
				floor = std::make_unique< BareFloor >(harness->renderer(), getInstanceProcAddr, harness->platform().instance().handle(), wanted);

				for ( int frame = 0; frame < 4 && floor->ready(); ++frame )
				{
					if ( !floor->frame() )
					{
						floor.reset();

						return nullptr;
					}
				}
			}

			return floor->ready() ? floor.get() : nullptr;
		}

		/** @brief One cycle of the logics thread: the scene's logic with the collision pass, then its publication. */
		void
		logicsCycle ()
		{
			scene->processLogics(cycle++, true);
			scene->publishStateForRendering();
		}

		/** @brief One logics cycle, then one render frame; false when no image could be acquired. */
		bool
		frame ()
		{
			this->logicsCycle();

			auto & renderer = harness->renderer();

			if ( !renderer.beginFrame() )
			{
				return false;
			}

			renderer.renderFrame(scene, nullptr, nullptr);

			return true;
		}

		Tests::GPUEnvironment environment;
		std::unique_ptr< Tests::RendererHarness > harness;
		Audio::Manager audio;
		std::unique_ptr< Input::Manager > input;
		std::shared_ptr< Graphics::Material::StandardResource > material;
		std::shared_ptr< Graphics::Geometry::IndexedVertexResource > geometry;
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;
		std::shared_ptr< Scenes::Scene > scene;
		std::vector< std::shared_ptr< Scenes::StaticEntity > > entities;
		std::shared_ptr< Scenes::StaticEntity > sun;
		std::map< int, std::unique_ptr< BareFloor > > floors;
		uint64_t cycle{0};
		int count{0};
		bool ready{false};
	};

	/** @brief The services with the scene of the case's count, or null (the state skipped) when either fails. */
	Services *
	servicesWithScene (benchmark::State & state)
	{
		auto * bench = startedServices< Services >(state, "the renderer, the material or the cube did not start");

		if ( bench != nullptr && !bench->sceneOf(static_cast< int >(state.range(0))) )
		{
			state.SkipWithError("the scene of the count could not be built or drawn");

			return nullptr;
		}

		return bench;
	}

	/* Times one frame per iteration; the frames in flight are part of the work timed. frame() answers false to stop with the failure. */
	template< typename frame_t >
	void
	timeFrames (benchmark::State & state, Services & bench, frame_t frame, const char * failure)
	{
		for ( auto _ : state )
		{
			if ( !frame() )
			{
				state.SkipWithError(failure);

				return;
			}
		}

		bench.harness->renderer().device()->waitIdle("SceneFrameBench");
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	void
	BM_EngineFrame (benchmark::State & state)
	{
		if ( auto * bench = servicesWithScene(state); bench != nullptr )
		{
			timeFrames(state, *bench, [bench] { return bench->frame(); }, "no swap-chain image was acquired");
		}
	}

	/* The floor: the same draws and shadow pass as a bare Vulkan loop. */
	void
	BM_FloorFrame (benchmark::State & state)
	{
		auto * bench = startedServices< Services >(state, "the renderer, the material or the cube did not start");

		if ( bench == nullptr )
		{
			return;
		}

		auto * floor = bench->floorOf(static_cast< int >(state.range(0)));

		if ( floor == nullptr )
		{
			state.SkipWithError("the floor's objects could not be made or its frame failed");

			return;
		}

		timeFrames(state, *bench, [floor] { return floor->frame(); }, "a floor frame failed");
	}

	/* The logics thread's share of the frame alone. */
	void
	BM_LogicsCycle (benchmark::State & state)
	{
		auto * bench = servicesWithScene(state);

		if ( bench == nullptr )
		{
			return;
		}

		for ( auto _ : state )
		{
			bench->logicsCycle();
		}

		/* The static entities the cycles still run: the sun's (its light publishes every cycle) once the cubes sleep. */
		state.counters["awake"] = static_cast< double >(bench->scene->awakeStaticEntityCount());
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
}

BENCHMARK(BM_EngineFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_FloorFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_LogicsCycle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_EngineFrame/100", "BM_FloorFrame/100", 2.0},
		{"BM_EngineFrame/1000", "BM_FloorFrame/1000", 2.0},
		{"BM_EngineFrame/10000", "BM_FloorFrame/10000", 2.0},
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();

	benchmark::Shutdown();

	return 0;
}
