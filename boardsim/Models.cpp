// SPDX-License-Identifier: MIT
// The chip models the board knows, in the order its help lists them.
#include "EepromModel.h"
#include "I2cDevice.h"
#include "RegisterFileModel.h"
#include "RtcModel.h"

namespace boardrt::sim {

const std::vector<const I2cModel*>& i2cModels()
{
    static const std::vector<const I2cModel*> models = {&rtcModel, &registerFileModel,
                                                        &eepromModel};
    return models;
}

const I2cModel* builtInI2cModel(const std::string& name)
{
    for (const I2cModel* model : i2cModels()) {
        if (name == model->name) {
            return model;
        }
    }
    return nullptr;
}

const I2cModel* findI2cModel(const std::string& name)
{
    std::string problem;
    return findI2cModel(name, problem);
}

}  // namespace boardrt::sim
