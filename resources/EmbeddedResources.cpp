/*
 * Finds an embedded resource with a linear scan of the resource table that compares the number
 * first, then the type, and copies a found resource's bytes into a string.
 */
#include "resources/EmbeddedResources.h"

namespace resources {

extern const Resource kResourceTable[];
extern const unsigned kResourceCount;

const Resource* FindResource(const std::string& type, int number) {
    for (unsigned i = 0; i < kResourceCount; ++i) {
        const Resource& resource = kResourceTable[i];
        if (resource.number == number && type == resource.type)
            return &resource;
    }
    return nullptr;
}

std::string LoadResource(const std::string& type, int number) {
    const Resource* resource = FindResource(type, number);
    if (!resource)
        return std::string();
    // The size is passed, so zero bytes inside binary data are kept.
    return std::string(reinterpret_cast<const char*>(resource->data), resource->size);
}

}  // namespace resources
