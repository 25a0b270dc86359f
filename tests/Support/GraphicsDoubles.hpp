#pragma once

#include <array>
#include <memory>
#include <typeindex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Identification.hpp"
#include "Physics/SurfacePhysicalProperties.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"

namespace Ovl::Tests
{
	/** @brief A render target whose size, sample count, readiness and framebuffer the test sets; it makes no GPU object. */
	class FakeRenderTarget final : public Graphics::RenderTarget::Abstract
	{
		public:

			explicit FakeRenderTarget (const std::string & name = "FakeTarget", Graphics::RenderTargetType type = Graphics::RenderTargetType::View) noexcept
				: Abstract{name, Graphics::FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, VkExtent3D{64, 64, 1}, type, Scenes::AVConsole::ConnexionType::Both, false, false}
			{

			}

			void setSize (uint32_t width, uint32_t height) noexcept { this->setExtent({width, height, 1}); }

			void
			setSampleCount (uint32_t samples) noexcept
			{
				const auto & current = this->precisions();

				this->setPrecisions({current.redBits(), current.greenBits(), current.blueBits(), current.alphaBits(), current.depthBits(), current.stencilBits(), samples});
			}

			void setViewDistance (float distance) noexcept override { m_distance = distance; }
			[[nodiscard]] float viewDistance () const noexcept override { return m_distance; }
			void updateViewRangesProperties (float /*fovOrNear*/, float distanceOrFar) noexcept override { m_distance = distanceOrFar; }
			[[nodiscard]] float aspectRatio () const noexcept override { return static_cast< float >(this->width()) / static_cast< float >(this->height()); }
			[[nodiscard]] bool isCubemap () const noexcept override { return cubemap; }
			[[nodiscard]] bool isCascadedShadowMap () const noexcept override { return cascaded; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return targetFramebuffer; }
			[[nodiscard]] uint32_t layerPassCount () const noexcept override { return layerPasses; }
			[[nodiscard]] const Graphics::ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
			[[nodiscard]] Graphics::ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return ready; }
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept override { return false; }
			[[nodiscard]] bool capture (Vulkan::TransferManager & /*transferManager*/, uint32_t /*layerIndex*/, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & /*result*/) const noexcept override { return false; }
			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return {}; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override { }

			bool ready{true};
			/** @brief What the target answers to the cubemap and cascaded-shadow-map tests (a plain 2D target by default). */
			bool cubemap{false};
			bool cascaded{false};
			/** @brief The passes a frame makes (6: a cube map drawn face by face). */
			uint32_t layerPasses{1};
			const Vulkan::Framebuffer * targetFramebuffer{nullptr};

		protected:

			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Graphics::Renderer & /*renderer*/) const noexcept override { return nullptr; }
			bool onCreate (Graphics::Renderer & /*renderer*/) noexcept override { return true; }
			void onDestroy () noexcept override { }

		private:

			Graphics::ViewMatrices2DUBO m_viewMatrices;
			float m_distance{1000.0F};
	};

	/** @brief A material whose blending and uploads the test sets; it makes no GPU object and generates no code. */
	class FakeMaterial final : public Graphics::Material::Interface
	{
		public:

			FakeMaterial (bool blending, Graphics::BlendingMode mode, bool grabPass = false) noexcept;

			/** @brief A material of another provider (one whose renderer creation reaches), neither blended nor grabbing. */
			FakeMaterial (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept
				: Interface{serviceProvider, std::move(name), 0}, m_mode{Graphics::BlendingMode::None}, m_grabPass{false}
			{

			}

			OVL_DECLARE_RESOURCE_IDENTITY("FakeMaterial");

			bool load () override { return false; }
			bool load (const Json::Value & /*data*/) override { return false; }

			[[nodiscard]] bool isComplex () const noexcept override { return false; }
			[[nodiscard]] bool requiresGrabPass () const noexcept override { return m_grabPass; }
			[[nodiscard]] bool requiresAlphaTestedShadows () const noexcept override { return alphaTestedShadows; }
			[[nodiscard]] Graphics::BlendingMode blendingMode () const noexcept override { return m_mode; }
			void enableBlending (Graphics::BlendingMode mode) override { m_mode = mode; this->enableFlag(Graphics::Material::BlendingEnabled); }

			bool
			updateVideoMemory (uint32_t frameIndex) override
			{
				updatedFrames.push_back(frameIndex);

				return uploadSucceeds;
			}

			/** @brief As updateVideoMemory(); stays queued for the next keptFlushes flushes. */
			Graphics::Material::BatchedUpload
			updateVideoMemoryInBatch (Graphics::SharedUniformWriteBatch & batch) override
			{
				const bool written = this->updateVideoMemory(batch.frameRegion());
				const bool kept = keptFlushes > 0;

				keptFlushes -= kept ? 1U : 0U;

				return {written, false, kept};
			}

			bool setupLightGenerator (Tessaline::LightGenerator & /*lightGenerator*/) const override { return true; }
			bool generateVertexShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*vertexStage*/) const override { return true; }
			bool generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::LightGenerator & /*lightGenerator*/, Tessaline::FragmentShader & /*fragmentShader*/) const override { return true; }
			[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surface; }
			[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surface; }
			[[nodiscard]] uint32_t frameCount () const noexcept override { return frames; }
			[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
			[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
			[[nodiscard]] std::string fragmentColor () const override { return "vec4(1.0)"; }

			[[nodiscard]] std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept override { return layout; }
			[[nodiscard]] uint32_t UBOIndex () const noexcept override { return 0; }
			[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return 0; }
			[[nodiscard]] uint32_t UBOOffset () const noexcept override { return 0; }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t /*frameIndex*/) const noexcept override { return nullptr; }

			[[nodiscard]]
			Tessaline::Declaration::UniformBlock
			getUniformBlock (uint32_t set, uint32_t binding) const override
			{
				Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "Material", "ubMaterial"};
				block.addMember(Tessaline::Declaration::VariableType::Vec4, "diffuseColor");

				if ( meshSurfaceParameters )
				{
					block.addMember(Tessaline::Declaration::VariableType::Vec4, "parallaxHandover");
					block.addMember(Tessaline::Declaration::VariableType::Float, "heightScale");
				}

				return block;
			}

			/** @brief The test's displacement statements when it gives some (they must define the depth variable). */
			bool
			generateSurfaceDisplacementCode (const Tessaline::Generator::Abstract & /*generator*/, Tessaline::AbstractVertexStage & /*stage*/, const std::string & /*uv*/, const std::string & /*uvStep*/,
				const std::string & /*metresPerUV*/, const std::string & /*distance*/, const std::string & /*depth*/, std::string & output) const override
			{
				output = surfaceDisplacement;

				return !surfaceDisplacement.empty();
			}

			void onBeforeCreation () override { ++beforeCreationCalls; }

			bool
			create (Graphics::Renderer & /*renderer*/, const std::stop_token & /*stopToken*/) override
			{
				++createCalls;

				return createSucceeds;
			}

			/** @brief The neutral record with the test's flag bits. */
			void
			exportRTMaterialData (Graphics::Material::GPURTMaterialData & record) const noexcept override
			{
				Interface::exportRTMaterialData(record);
				record.flags |= rtFlags;
			}

			void collectRTTextures (std::vector< Graphics::Material::RTTextureSlot > & slots) const override { slots.insert(slots.end(), rtTextures.begin(), rtTextures.end()); }

			/** @brief Switches option bits of the material's flag word on (Graphics::Material::AlphaTestEnabled, ...). */
			void enableOptions (uint32_t options) noexcept { this->enableFlag(options); }

			/** @brief Asks the renderer for an upload, as a setter does after creation. */
			void requestUpload (Graphics::Renderer * renderer) { this->requestFlush(renderer); }
			void destroy () override { }
			[[nodiscard]] std::string getSharedUniformBufferIdentifier () const override { return "FakeMaterial"; }
			bool createElementInSharedBuffer (Graphics::Renderer & /*renderer*/, const std::string & /*identifier*/) override { return true; }
			bool createDescriptorSetLayout (Vulkan::LayoutManager & /*layoutManager*/, const std::string & /*identifier*/) override { return true; }
			bool createDescriptorSet (Graphics::Renderer & /*renderer*/, const Vulkan::UniformBufferObject & /*uniformBufferObject*/) override { return true; }

			/** @brief The frame slots of the uploads, in order. */
			std::vector< uint32_t > updatedFrames;
			bool uploadSucceeds{true};
			/** @brief The batched flushes that keep the material queued. */
			uint32_t keptFlushes{0};
			bool createSucceeds{true};
			uint32_t beforeCreationCalls{0};
			uint32_t createCalls{0};
			/** @brief The layout the material answers (none by default). */
			std::shared_ptr< Vulkan::DescriptorSetLayout > layout;
			/** @brief Whether the material's shadows are alpha-tested (its shadow vertex and alpha test code add nothing). */
			bool alphaTestedShadows{false};
			/** @brief The frames of its texture animation (1: still). */
			uint32_t frames{1};
			/** @brief Whether the uniform block also carries the mesh-shading surface's "parallaxHandover" and "heightScale". */
			bool meshSurfaceParameters{false};
			/** @brief The surface displacement statements the material writes (none by default). */
			std::string surfaceDisplacement;
			/** @brief The textures offered to the ray-tracing passes and the flag bits its ray-tracing record takes. */
			std::vector< Graphics::Material::RTTextureSlot > rtTextures;
			uint32_t rtFlags{0};

		private:

			Graphics::BlendingMode m_mode;
			bool m_grabPass;
			Physics::SurfacePhysicalProperties m_surface;
	};

	/** @brief A renderable with the geometry and materials the test gives (not owned). */
	class FakeRenderable final : public Graphics::Renderable::Abstract
	{
		public:

			explicit FakeRenderable (uint32_t flags = 0) noexcept;

			OVL_DECLARE_RESOURCE_IDENTITY("FakeRenderable");

			bool load () override { return false; }
			bool load (const Json::Value & /*data*/) override { return false; }
			using Abstract::load;

			[[nodiscard]] uint32_t subGeometryCount () const noexcept override { return static_cast< uint32_t >(materials.size()); }
			[[nodiscard]] uint32_t layerCount () const noexcept override { return static_cast< uint32_t >(materials.size()); }
			[[nodiscard]] bool isOpaque (uint32_t /*layerIndex*/) const noexcept override { return true; }
			[[nodiscard]] bool requiresGrabPass (uint32_t /*layerIndex*/) const noexcept override { return false; }
			[[nodiscard]] const Graphics::Geometry::Interface * geometry (uint32_t levelOfDetail) const noexcept override { return levelOfDetail == 0 ? levelZero : nullptr; }
			[[nodiscard]] const Graphics::Material::Interface * material (uint32_t layerIndex) const noexcept override { return layerIndex < materials.size() ? materials[layerIndex] : nullptr; }
			[[nodiscard]] const Graphics::RasterizationOptions * layerRasterizationOptions (uint32_t layerIndex) const noexcept override { return layerIndex < options.size() ? &options[layerIndex] : nullptr; }
			[[nodiscard]] const Box & boundingBox () const noexcept override { return NullBoundingBox; }
			[[nodiscard]] const Sphere & boundingSphere () const noexcept override { return NullBoundingSphere; }
			[[nodiscard]] bool hasSkeletalData () const noexcept override { return skeletal; }

			const Graphics::Geometry::Interface * levelZero{nullptr};
			std::vector< const Graphics::Material::Interface * > materials;
			/** @brief The options of the first layers; none (the pipeline's defaults) beyond them. */
			std::vector< Graphics::RasterizationOptions > options;
			bool skeletal{false};
	};

	/** @brief A renderable instance with a given flag word, and optionally a renderable (not owned) and instancing. */
	class FakeRenderableInstance final : public Graphics::RenderableInstance::Abstract
	{
		public:

			explicit FakeRenderableInstance (uint32_t flags = 0) noexcept : Abstract{flags} { }

			[[nodiscard]] const Graphics::Renderable::Abstract * renderable () const noexcept override { return placed; }
			[[nodiscard]] bool useModelVertexBufferObject () const noexcept override { return instancing; }

			[[nodiscard]] bool useModelUniformBufferObject () const noexcept override { return !instancing; }
			void pushMatricesForShadowCasting (const Graphics::RenderableInstance::RenderPassContext & /*context*/, const Graphics::RenderableInstance::PushConstantContext & /*pushContext*/, const Frame * /*worldCoordinates*/) const noexcept override { }
			void pushMatricesForRendering (const Graphics::RenderableInstance::RenderPassContext & /*context*/, const Graphics::RenderableInstance::PushConstantContext & /*pushContext*/, const Frame * /*worldCoordinates*/) const noexcept override { }
			[[nodiscard]] uint32_t instanceCount () const noexcept override { return 1; }
			[[nodiscard]] bool isModelMatricesCreated () const noexcept override { return true; }
			void bindInstanceModelLayer (const Vulkan::CommandBuffer & /*commandBuffer*/, uint32_t /*layerIndex*/, uint32_t /*levelOfDetail*/, uint32_t /*frameIndex*/) const noexcept override { }

			const Graphics::Renderable::Abstract * placed{nullptr};
			bool instancing{false};
	};

	/** @brief A geometry over buffers the test owns, with its sub-geometry ranges. */
	/** @brief A service provider without containers or renderer, over primary services made once for the test program. */
	class FakeServiceProvider final : public Resources::AbstractServiceProvider
	{
		public:

			explicit FakeServiceProvider (PrimaryServices & primaryServices) noexcept : AbstractServiceProvider{primaryServices} { }

			bool update (const Json::Value & /*root*/) override { return false; }

			[[nodiscard]] Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) override { return nullptr; }

			[[nodiscard]] const Resources::ContainerInterface * getContainerInternal (const std::type_index & /*type*/) const override { return nullptr; }

			/** @brief The provider shared by the doubles of a test program. */
			[[nodiscard]]
			static FakeServiceProvider &
			instance ()
			{
				static const Identification identification{"OvalisDoubles", Base::Version{1, 0, 0}, "Ovalis", "ovalis.example"};
				static const std::array< const char *, 1 > arguments{"OvalisDoubles"};
				static PrimaryServices services{1, arguments.data(), identification};
				static FakeServiceProvider provider{services};

				return provider;
			}
	};

	inline
	FakeRenderable::FakeRenderable (uint32_t flags) noexcept
		: Abstract{FakeServiceProvider::instance(), "FakeRenderable", flags}
	{

	}

	inline
	FakeMaterial::FakeMaterial (bool blending, Graphics::BlendingMode mode, bool grabPass) noexcept
		: Interface{FakeServiceProvider::instance(), "FakeMaterial", blending ? uint32_t{Graphics::Material::BlendingEnabled} : 0U}, m_mode{mode}, m_grabPass{grabPass}
	{

	}

	/** @brief A geometry whose buffers, ranges, topology and flags the test sets; it makes no GPU object. */
	class FakeGeometry final : public Graphics::Geometry::Interface
	{
		public:

			explicit FakeGeometry (std::string name = "FakeGeometry") noexcept : Interface{FakeServiceProvider::instance(), std::move(name), 0} { }

			OVL_DECLARE_RESOURCE_IDENTITY("FakeGeometry");

			bool load () override { return false; }
			bool load (const Json::Value & /*data*/) override { return false; }

			[[nodiscard]] Graphics::Topology topology () const noexcept override { return geometryTopology; }
			[[nodiscard]] const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return vertices; }
			[[nodiscard]] const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return indices; }
			[[nodiscard]] bool useIndexBuffer () const noexcept override { return indices != nullptr; }
			[[nodiscard]] uint32_t subGeometryCount () const noexcept override { return ranges.empty() ? 1U : static_cast< uint32_t >(ranges.size()); }
			[[nodiscard]] const Box & boundingBox () const noexcept override { return m_box; }
			[[nodiscard]] const Sphere & boundingSphere () const noexcept override { return m_sphere; }
			bool createOnHardware (Vulkan::TransferManager & /*transferManager*/) override { return created; }
			void destroyFromHardware (bool /*clearLocalData*/) override { }

			/** @brief Replaces the geometry flags. */
			void
			setGeometryFlags (uint32_t flags) noexcept
			{
				this->disableFlag(~0U);
				this->enableFlag(flags);
			}

			[[nodiscard]]
			std::array< uint32_t, 2 >
			subGeometryRange (uint32_t subGeometryIndex) const noexcept override
			{
				return subGeometryIndex < ranges.size() ? ranges[subGeometryIndex] : std::array< uint32_t, 2 >{0, 0};
			}

			[[nodiscard]] bool isCreated () const noexcept override { return created; }

			bool
			updateVideoMemory () override
			{
				++vertexUpdates;

				return uploadSucceeds;
			}

			bool
			updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & cameraPosition, uint32_t frameIndex) override
			{
				surfaceUpdates.emplace_back(cameraPosition, frameIndex);

				return uploadSucceeds;
			}

			const Vulkan::VertexBufferObject * vertices{nullptr};
			const Vulkan::IndexBufferObject * indices{nullptr};
			std::vector< std::pair< Base::Math::Vector< 3, float >, uint32_t > > surfaceUpdates;
			uint32_t vertexUpdates{0};
			bool created{true};
			bool uploadSucceeds{true};
			std::vector< std::array< uint32_t, 2 > > ranges;
			Graphics::Topology geometryTopology{Graphics::Topology::TriangleList};

		private:

			Box m_box{Shape::emptyBox()};
			Sphere m_sphere{};
	};
}
