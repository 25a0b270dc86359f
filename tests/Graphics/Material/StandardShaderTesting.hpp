#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Vulkan/TextureInterface.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/VertexShader.hpp"

/* The standard material as the generators find it, and the stages its shader-code tests generate it into. */

namespace Ovl::Graphics::Material::ShaderTesting
{
	/** @brief The textures made for the material being built: they never load, and their loads are ended with it. */
	inline std::vector< std::shared_ptr< TextureResource::Abstract > > &
	openTextures ()
	{
		static std::vector< std::shared_ptr< TextureResource::Abstract > > textures;

		return textures;
	}

	/** @brief A material built by the setters and marked created, as the generators find it (no GPU side needed). */
	inline std::shared_ptr< StandardResource >
	createdMaterial (const std::string & name, const std::function< void (StandardResource &) > & build)
	{
		auto material = std::make_shared< StandardResource >(Tests::FakeServiceProvider::instance(), name);
		/* The texture setters link their textures as dependencies of a load in progress. */
		EXPECT_TRUE(material->initializeEnqueuing(true));
		build(*material);

		/* A material and the textures it waits for hold each other until their loads end. */
		for ( const auto & texture : openTextures() )
		{
			if ( texture->status() == Resources::Status::Unloaded )
			{
				EXPECT_TRUE(texture->abandonLoading()) << texture->name();
			}
		}

		openTextures().clear();

		if ( material->status() == Resources::Status::ManualEnqueuing )
		{
			EXPECT_TRUE(material->abandonLoading());
		}

		material->enableFlag(IsCreated);

		return material;
	}

	inline std::shared_ptr< TextureResource::Texture2D >
	texture2D (const std::string & name, bool sRGB = true)
	{
		auto texture = std::make_shared< TextureResource::Texture2D >(Tests::FakeServiceProvider::instance(), name);
		EXPECT_TRUE(texture->enableSRGB(sRGB));
		openTextures().push_back(texture);

		return texture;
	}

	/** @brief A cubemap resource for the material being built (like texture2D()). */
	inline std::shared_ptr< TextureResource::TextureCubemap >
	cubemap (const std::string & name)
	{
		auto texture = std::make_shared< TextureResource::TextureCubemap >(Tests::FakeServiceProvider::instance(), name);
		EXPECT_TRUE(texture->enableSRGB(true));
		openTextures().push_back(texture);

		return texture;
	}

	/** @brief A render target's texture as a material samples it: no resource, no GPU object, only its kind. */
	class TargetTexture final : public Vulkan::TextureInterface
	{
		public:

			explicit TargetTexture (VkImageViewType type) noexcept : m_type{type} { }

			[[nodiscard]] bool isCreated () const noexcept override { return true; }
			[[nodiscard]] VkImageViewType type () const noexcept override { return m_type; }
			[[nodiscard]] uint32_t dimensions () const noexcept override { return 2; }
			[[nodiscard]] bool isCubemapTexture () const noexcept override { return m_type == VK_IMAGE_VIEW_TYPE_CUBE; }
			[[nodiscard]] std::shared_ptr< Vulkan::Image > image () const noexcept override { return nullptr; }
			[[nodiscard]] std::shared_ptr< Vulkan::ImageView > imageView () const noexcept override { return nullptr; }
			[[nodiscard]] std::shared_ptr< Vulkan::Sampler > sampler () const noexcept override { return nullptr; }
			[[nodiscard]] bool request3DTextureCoordinates () const noexcept override { return false; }

		private:

			VkImageViewType m_type;
	};

	/** @brief A generator for a renderable instance whose level-0 geometry carries the given flags. */
	struct InstanceWithGeometry
	{
		explicit
		InstanceWithGeometry (uint32_t geometryFlags, std::shared_ptr< const RenderTarget::Abstract > target = nullptr)
			: generator{{Tessaline::SetType::PerView, Tessaline::SetType::PerSceneTransforms, Tessaline::SetType::PerModel, Tessaline::SetType::PerModelLayer}, "TestGenerator", instance, std::move(target)}
		{
			geometry.setGeometryFlags(geometryFlags);
			renderable.levelZero = &geometry;
			instance->placed = &renderable;
		}

		Tests::FakeGeometry geometry{"Quad"};
		Tests::FakeRenderable renderable;
		std::shared_ptr< Tests::FakeRenderableInstance > instance{std::make_shared< Tests::FakeRenderableInstance >()};
		/* Drawing into the target when one is given. */
		Tests::FakeGenerator generator;
	};

	/* The light generator of a lit pass, as the scene-rendering generator hands it to the material. */
	struct LitLightGenerator
	{
		Tests::PrimaryServicesHarness services{Identification{"OvalisStandardShaderTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
		Tessaline::LightGenerator generator{services.settings(), Graphics::RenderPassType::SimplePass, "fragmentColor"};
	};

	/** @brief The blocks a scene generator declares in the vertex stage, but the material's own. */
	inline void
	declareVertexBlocks (Tessaline::AbstractShader & stage, const Tessaline::Generator::Abstract & generator, const StandardResource & material)
	{
		using namespace Tessaline::Declaration;

		PushConstantBlock matrices{"Matrices", "pcMatrices"};
		for ( const char * name : {"modelMatrix", "viewMatrix", "viewProjectionMatrix", "modelViewProjectionMatrix"} )
		{
			matrices.addMember(VariableType::Mat4, name);
		}

		matrices.addMember(VariableType::Vec2, "projectionJitter");
		matrices.addMember(VariableType::UInt, "frameIndex");
		stage.declare(matrices);
		Tessaline::Generator::Abstract::declarePushedModelMatrix(stage, matrices);

		UniformBlock view{generator.setIndexes().set(Tessaline::SetType::PerView), 0, MemoryLayout::Std140, "View", "ubView"};
		view.addMember(VariableType::Mat4, "projectionMatrix");
		view.addMember(VariableType::Mat4, "viewMatrix");
		view.addMember(VariableType::Vec4, "positionWorldSpace");
		view.addMember(VariableType::Vec4, "viewProperties");
		stage.declare(view);

		stage.declare(material.getUniformBlock(generator.setIndexes().set(Tessaline::SetType::PerModelLayer), 0));
	}

	/** @brief A program's vertex stage with the material's share, generated; null (a failure) when refused. */
	inline Tessaline::VertexShader *
	generateVertexStage (Tessaline::Program & program, Tessaline::Generator::Abstract & generator, const StandardResource & material)
	{
		auto * vertex = program.initVertexShader(material.name() + "Vertex", false, false, false, false, false);
		EXPECT_NE(vertex, nullptr);

		if ( vertex == nullptr )
		{
			return nullptr;
		}

		declareVertexBlocks(*vertex, generator, material);

		if ( !material.generateVertexShaderCode(generator, *vertex) )
		{
			ADD_FAILURE() << "the vertex share of '" << material.name() << "' was refused";

			return nullptr;
		}

		EXPECT_TRUE(vertex->requestSynthesizeInstruction(Tessaline::Keys::ShaderVariable::Position, Tessaline::VariableScope::ToNextStage));
		EXPECT_TRUE(vertex->generateSourceCode(generator));

		return vertex;
	}

	/** @brief Whether the generated source names the variable. */
	inline bool
	names (const Tessaline::AbstractShader & stage, const std::string & name)
	{
		return stage.sourceCode().find(name) != std::string::npos;
	}

	constexpr uint32_t FullGeometry{Geometry::EnableNormal | Geometry::EnableTangentSpace | Geometry::EnablePrimaryTextureCoordinates | Geometry::EnableSecondaryTextureCoordinates | Geometry::EnableVertexColor};
}
