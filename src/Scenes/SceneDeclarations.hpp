/*
 * Forward declares engine types from the audio, input, physics, graphics, Vulkan and scene
 * namespaces, so that a header can name them in pointers, references and signatures without
 * pulling in their definitions. The types stay incomplete here: taking their size, deriving from
 * them, calling their members or destroying them through a std::unique_ptr needs the defining
 * header.
 */
#pragma once

/* The classes the scene's header names without their own headers: a translation unit that uses one includes its header. */

namespace Ovl
{
	class Settings;
}

namespace Ovl::Audio
{
	class Ambience;
	class Manager;
	class SoundResource;
	class Source;
	class SourceRequest;
}

namespace Ovl::Scenes::Component
{
	class CelestialClock;
}

namespace Ovl::Input
{
	// Four classes here are called Manager (Audio, Input, Resources and Scenes::AVConsole), so the
	// namespace decides which one is meant.
	class Manager;
}

namespace Ovl::Resources
{
	class Manager;
}

namespace Ovl::Physics
{
	class CollisionModelInterface;
	class MovableTrait;
	// The struct or class keyword should match the definition: a mismatch brings warnings, and
	// MSVC encodes the keyword in mangled names.
	struct SoftStepBody;
	struct SoftStepManifold;
	struct SoftStepWheel;
}

namespace Ovl::Graphics
{
	class FramebufferPrecisions;
	class IBLTexture;
	class PostProcessStack;
	class Renderer;
	class ShadowMapBudget;
	class ViewMatrices2DUBO;
	class ViewMatrices3DUBO;
	class ViewMatricesCascadedUBO;
}

namespace Ovl::Graphics::Renderable
{
	class Abstract;
	class AbstractBackground;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Abstract;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class TextureInterface;
}

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;
	class ImposterBake;

	// A pointer or reference to a specialisation does not instantiate it, so the template body is
	// not needed for that.
	template< typename view_matrices_t >
	class ShadowMap;

	template< typename view_matrices_t >
	class Texture;

	template< typename view_matrices_t >
	class View;
}

namespace Ovl::Graphics::TextureResource
{
	class TextureCubemap;
}

namespace Ovl::Physics
{
	class ForceFieldInterface;
}

namespace Ovl::Scenes::Component
{
	class AbstractModifier;
	class Camera;
	class CharacterController;
	class Vehicle;
	class Visual;
}

namespace Ovl::Vulkan
{
	// Repeats an earlier declaration, which is legal and names the same type.
	class CommandBuffer;
	class DescriptorSet;
}

namespace Ovl::Graphics
{
	class Frustum;
}

namespace Ovl::Scenes::AVConsole
{
	class AbstractVirtualDevice;
	class Manager;
}

namespace Ovl::Scenes::Debug
{
	class Compass;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
	class BindlessTextureSet;
	struct CollisionPassWorkspace;
	class NodeController;
	class OrbitController;
	class GroundLevelInterface;
	class Node;
	class RenderBatchList;
	class SceneInstanceTransforms;
	class SceneMetaData;
	struct SceneMetaDataAddressing;
	class SceneRenderer;
	class SeaLevelInterface;
	class StaticEntity;
	struct SkyState;
}
